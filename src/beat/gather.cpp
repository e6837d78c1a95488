// The note starts that the beat finder reads, gathered from the register
// planes: blocks of frames turned into planes of keys, levels and noise by
// vector loops, and the rule for a start run only at the frames where a
// note can start or stop.
#include "beat.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ymscore {

namespace {

// The index of the lowest set bit of v (v not 0).
inline int lowestbit(unsigned v) {
#if defined(__GNUC__)
  return __builtin_ctz(v);
#else
  int b = 0;
  while ((v >> b & 1) == 0) ++b;
  return b;
#endif
}

#if !defined(__SSE2__)
// The index of the lowest byte of v that has its top bit set (v not 0).
inline int lowestbyte(uint64_t v) {
#if defined(__GNUC__)
  return __builtin_ctzll(v) / 8;
#else
  int b = 0;
  while ((v >> (8 * b) & 0x80) == 0) ++b;
  return b;
#endif
}
#endif

// The velocity of a start at each level: 10 + 117 level / 15.
struct weights {
  int32_t v[16];
};
constexpr weights weighttable() {
  weights w{};
  for (int l = 0; l < 16; ++l) w.v[l] = 10 + 117 * l / 15;
  return w;
}
constexpr weights weightof = weighttable();

// The planes and marks of thirty-two frames at a time, where the processor
// has the 256-bit vectors and gathers for them: as many frames as the
// sixteen-frame loops below would do, with the same bytes.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__SSE2__) && !defined(YMSCORE_NO_AVX2)
#define YMSCORE_WIDE_PLANES 1
constexpr int32_t planeblock = 1024, planepad = 16, planewidth = planeblock + 5 + planepad;
using planerow = signed char[planewidth];

__attribute__((target("avx2"))) inline __m256i load(const void *p) {
  return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}

// The keys of periods as 32-bit words with room past the last, for gathers
// of four bytes at a time.
struct widekeys {
  int16_t key[4096 + 2];
};

__attribute__((target("avx2"))) int32_t wideplanes(const unsigned char *const reg[14], const widekeys &keys, int32_t j0,
                                                   int32_t x, int32_t end, int32_t n, planerow *key, planerow *level,
                                                   signed char *noisy) {
  const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi8(-1), low5 = _mm256_set1_epi8(0x1F),
                fifteen = _mm256_set1_epi8(15), byte = _mm256_set1_epi32(0xFF);
  const __m128i low4 = _mm_set1_epi8(0x0F);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const int *const table = reinterpret_cast<const int *>(keys.key);
  for (; x + 32 <= end && j0 + x + 32 <= n; x += 32) {
    const int32_t j = j0 + x;
    const __m256i m = load(reg[7] + j);
    __m256i on = zero;
    for (int c = 0; c < 3; ++c) {
      const __m256i v = _mm256_and_si256(load(reg[8 + c] + j), low5), silent = _mm256_cmpeq_epi8(v, zero);
      const __m256i tonebit = _mm256_set1_epi8(static_cast<char>(1 << c)),
                    noisebit = _mm256_set1_epi8(static_cast<char>(8 << c));
      __m256i sounds =
          _mm256_andnot_si256(_mm256_or_si256(silent, _mm256_cmpeq_epi8(_mm256_and_si256(m, tonebit), tonebit)), ones);
      __m256i kk = ones;
      if (_mm256_movemask_epi8(sounds) != 0) {
        __m256i got[4];
        for (int g = 0; g < 4; ++g) {
          const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(reg[2 * c] + j + 8 * g));
          const __m128i hi = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(reg[2 * c + 1] + j + 8 * g)), low4);
          const __m256i at = _mm256_or_si256(_mm256_cvtepu8_epi32(lo), _mm256_slli_epi32(_mm256_cvtepu8_epi32(hi), 8));
          got[g] = _mm256_and_si256(_mm256_i32gather_epi32(table, at, 2), byte);  // the key's low byte
        }
        const __m256i words = _mm256_packus_epi16(_mm256_packus_epi32(got[0], got[1]), _mm256_packus_epi32(got[2], got[3]));
        kk = _mm256_permutevar8x32_epi32(words, order);
        sounds = _mm256_and_si256(sounds, _mm256_cmpgt_epi8(kk, ones));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(key[c] + x), _mm256_or_si256(kk, _mm256_andnot_si256(sounds, ones)));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(level[c] + x), _mm256_and_si256(_mm256_min_epu8(v, fifteen), sounds));
      on = _mm256_or_si256(
          on, _mm256_andnot_si256(_mm256_or_si256(silent, _mm256_cmpeq_epi8(_mm256_and_si256(m, noisebit), noisebit)), ones));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(noisy + x), on);
  }
  return x;
}

__attribute__((target("avx2"))) int32_t widemarks(int32_t y, int32_t end, const planerow *key, const planerow *level,
                                                  const signed char *noisy, unsigned char *mark) {
  const __m256i ones = _mm256_set1_epi8(-1), one = _mm256_set1_epi8(1);
  for (; y + 32 <= end; y += 32) {
    const __m256i nn = load(noisy + y), np = load(noisy + y - 1);
    __m256i bits = _mm256_or_si256(_mm256_and_si256(_mm256_andnot_si256(np, nn), _mm256_set1_epi8(0x40)),
                                   _mm256_and_si256(_mm256_andnot_si256(nn, np), _mm256_set1_epi8(-0x80)));
    for (int c = 0; c < 3; ++c) {
      const signed char *const k = key[c];
      const __m256i kn = load(k + y), kp = load(k + y - 1), k1 = load(k + y + 1), k2 = load(k + y + 2),
                    k3 = load(k + y + 3);
      const __m256i sn = _mm256_cmpgt_epi8(kn, ones), sp = _mm256_cmpgt_epi8(kp, ones);
      const __m256i e12 = _mm256_cmpeq_epi8(k1, k2), e23 = _mm256_cmpeq_epi8(k2, k3), e1 = _mm256_cmpeq_epi8(k1, kn);
      const __m256i held = _mm256_and_si256(e1, e12);
      const __m256i rise = _mm256_cmpgt_epi8(load(level[c] + y), _mm256_add_epi8(load(level[c] + y - 1), one));
      const __m256i attack = _mm256_or_si256(rise, _mm256_andnot_si256(sp, ones));
      const __m256i blip1 = _mm256_andnot_si256(e1, _mm256_and_si256(_mm256_cmpgt_epi8(k1, ones),
                                                                     _mm256_and_si256(e12, _mm256_cmpeq_epi8(k3, k1))));
      const __m256i blip2 = _mm256_andnot_si256(e12, _mm256_and_si256(_mm256_cmpgt_epi8(k2, ones),
                                                                      _mm256_and_si256(e23, _mm256_cmpeq_epi8(load(k + y + 4), k2))));
      const __m256i heldstart = _mm256_or_si256(attack, _mm256_andnot_si256(_mm256_cmpeq_epi8(kn, kp), ones));
      const __m256i otherstart = _mm256_andnot_si256(_mm256_or_si256(blip1, blip2), attack);
      const __m256i start = _mm256_and_si256(sn, _mm256_blendv_epi8(otherstart, heldstart, held));
      const __m256i stop = _mm256_andnot_si256(sn, sp);
      bits = _mm256_or_si256(bits, _mm256_or_si256(_mm256_and_si256(start, _mm256_set1_epi8(static_cast<char>(1 << 2 * c))),
                                                   _mm256_and_si256(stop, _mm256_set1_epi8(static_cast<char>(2 << 2 * c)))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(mark + y - 1), bits);
  }
  return y;
}
#endif

}  // namespace

std::size_t gatheronsets(const unsigned char *const reg[14], const int16_t *keyof, int32_t n, onset *out,
                         std::size_t cap) {
  const unsigned char *const mixer = reg[7];
  std::size_t count = 0;
  // The onset each channel holds (none where it holds none: a stop there
  // writes nothing that counts), and the frame of its last start.
  onset none{};
  onset *held[4] = {&none, &none, &none, &none};
  int32_t laststart[4] = {-9, -9, -9, -9};
  // Most frames start and stop nothing: they repeat the one before, or
  // change only a level that falls, a period within the key or a key of an
  // arpeggio's quick steps. Blocks of frames get their channels' keys and
  // levels as planes, and a vector pass marks the frames where a channel
  // starts or stops a note by the rule above, but for the two frames that
  // a start keeps after it, which is all that runs frame by frame.
  constexpr int32_t block = 1024, pad = 16;
#if defined(YMSCORE_WIDE_PLANES)
  static_assert(block == planeblock && pad == planepad, "the wide planes' rows");
  // Thirty-two frames at a time where the processor can.
  const bool wide = __builtin_cpu_supports("avx2");
  widekeys keys;
  if (wide) {
    std::memcpy(keys.key, keyof, 4096 * sizeof(int16_t));
    keys.key[4096] = keys.key[4097] = -1;
  }
#endif
  signed char key[3][block + 5 + pad];  // key[c][j - b0 + 1]: frames b0 - 1 to b1 + 3
  signed char level[3][block + 5 + pad];
  signed char noisy[block + 5 + pad];
  unsigned char mark[block + 16 + pad];
  // The planes of frame j at x.
  auto planeone = [&](int32_t x, int32_t j) {
    if (j < 0 || j >= n) {
      for (int c = 0; c < 3; ++c) key[c][x] = -1, level[c][x] = 0;
      noisy[x] = 0;
      return;
    }
    const unsigned m = mixer[j];
    int on = 0;
    for (int c = 0; c < 3; ++c) {
      const unsigned v = reg[8 + c][j] & 0x1Fu;
      const int k = keyof[(reg[2 * c + 1][j] & 0x0F) << 8 | reg[2 * c][j]];
      const bool sounds = (m >> c & 1) == 0 && v != 0 && k >= 0;
      key[c][x] = static_cast<signed char>(sounds ? k : -1);
      level[c][x] = static_cast<signed char>(sounds ? (v < 15 ? v : 15) : 0);
      on |= int((m >> (3 + c) & 1) == 0 && v != 0);
    }
    noisy[x] = static_cast<signed char>(-on);
  };
  // The rule at the frame at x in the planes: bit 2c where
  // tone channel c may start a note (unless it started one within two
  // frames), bit 2c + 1 where it stops sounding; bits 6 and 7 the same for
  // the noise. A channel starts where it starts to sound, where its level
  // rises by two or more, and where it steps to a key it holds for three
  // frames; an attack of a frame or two at another key before a held one
  // (a drum-like blip) starts nothing: the note starts at the held key.
  auto markone = [&](int32_t x) {
    int bits = (noisy[x] != 0 && noisy[x - 1] == 0 ? 0x40 : 0) | (noisy[x] == 0 && noisy[x - 1] != 0 ? 0x80 : 0);
    for (int c = 0; c < 3; ++c) {
      const signed char *const k = key[c];
      const int now = k[x], prev = k[x - 1], k1 = k[x + 1], k2 = k[x + 2], k3 = k[x + 3], k4 = k[x + 4];
      const bool held = k1 == now && k2 == now;
      const bool attack = prev < 0 || level[c][x] >= level[c][x - 1] + 2;
      const bool blip = (k1 >= 0 && k2 == k1 && k3 == k1 && k1 != now) || (k2 >= 0 && k3 == k2 && k4 == k2 && k2 != k1);
      const bool start = now >= 0 && (held ? attack || now != prev : attack && !blip);
      bits |= (int(start) | int(now < 0 && prev >= 0) << 1) << 2 * c;
    }
    return static_cast<unsigned char>(bits);
  };
  for (int32_t b0 = 0; b0 < n && count < cap; b0 += block) {
    const int32_t b1 = std::min(n, b0 + block), span = b1 - b0;
    int32_t x = 0;
#if defined(__SSE2__)
    // Sixteen frames at a time in the processor's vectors; the keys from
    // the table one by one.
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1), low5 = _mm_set1_epi8(0x1F),
                  low4 = _mm_set1_epi8(0x0F), fifteen = _mm_set1_epi8(15), one = _mm_set1_epi8(1);
    auto load = [](const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); };
    if (b0 == 0) planeone(x++, -1);
#if defined(YMSCORE_WIDE_PLANES)
    if (wide) x = wideplanes(reg, keys, b0 - 1, x, span + 5, n, key, level, noisy);
#endif
    for (; x + 16 <= span + 5 && b0 - 1 + x + 16 <= n; x += 16) {
      const int32_t j = b0 - 1 + x;
      const __m128i m = load(mixer + j);
      __m128i on = zero;
      for (int c = 0; c < 3; ++c) {
        const __m128i v = _mm_and_si128(load(reg[8 + c] + j), low5), silent = _mm_cmpeq_epi8(v, zero);
        const __m128i tonebit = _mm_set1_epi8(static_cast<char>(1 << c)), noisebit = _mm_set1_epi8(static_cast<char>(8 << c));
        // The keys only where the channel may sound.
        __m128i sounds = _mm_andnot_si128(_mm_or_si128(silent, _mm_cmpeq_epi8(_mm_and_si128(m, tonebit), tonebit)), ones);
        __m128i kk = ones;
        if (_mm_movemask_epi8(sounds) != 0) {
          const __m128i lo = load(reg[2 * c] + j), hi = _mm_and_si128(load(reg[2 * c + 1] + j), low4);
          const __m128i at0 = _mm_unpacklo_epi8(lo, hi), at1 = _mm_unpackhi_epi8(lo, hi);
          alignas(16) signed char k[16];
          k[0] = static_cast<signed char>(keyof[_mm_extract_epi16(at0, 0)]);
          k[1] = static_cast<signed char>(keyof[_mm_extract_epi16(at0, 1)]);
          k[2] = static_cast<signed char>(keyof[_mm_extract_epi16(at0, 2)]);
          k[3] = static_cast<signed char>(keyof[_mm_extract_epi16(at0, 3)]);
          k[4] = static_cast<signed char>(keyof[_mm_extract_epi16(at0, 4)]);
          k[5] = static_cast<signed char>(keyof[_mm_extract_epi16(at0, 5)]);
          k[6] = static_cast<signed char>(keyof[_mm_extract_epi16(at0, 6)]);
          k[7] = static_cast<signed char>(keyof[_mm_extract_epi16(at0, 7)]);
          k[8] = static_cast<signed char>(keyof[_mm_extract_epi16(at1, 0)]);
          k[9] = static_cast<signed char>(keyof[_mm_extract_epi16(at1, 1)]);
          k[10] = static_cast<signed char>(keyof[_mm_extract_epi16(at1, 2)]);
          k[11] = static_cast<signed char>(keyof[_mm_extract_epi16(at1, 3)]);
          k[12] = static_cast<signed char>(keyof[_mm_extract_epi16(at1, 4)]);
          k[13] = static_cast<signed char>(keyof[_mm_extract_epi16(at1, 5)]);
          k[14] = static_cast<signed char>(keyof[_mm_extract_epi16(at1, 6)]);
          k[15] = static_cast<signed char>(keyof[_mm_extract_epi16(at1, 7)]);
          kk = _mm_load_si128(reinterpret_cast<const __m128i *>(k));
          sounds = _mm_and_si128(sounds, _mm_cmpgt_epi8(kk, ones));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(key[c] + x), _mm_or_si128(kk, _mm_andnot_si128(sounds, ones)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(level[c] + x), _mm_and_si128(_mm_min_epu8(v, fifteen), sounds));
        on = _mm_or_si128(on, _mm_andnot_si128(_mm_or_si128(silent, _mm_cmpeq_epi8(_mm_and_si128(m, noisebit), noisebit)), ones));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i *>(noisy + x), on);
    }
    for (; x < span + 5; ++x) planeone(x, b0 - 1 + x);
    // The marks (markone) of the frames at 1 to span.
    int32_t y = 1;
#if defined(YMSCORE_WIDE_PLANES)
    if (wide) y = widemarks(y, span + 1, key, level, noisy, mark);
#endif
    for (; y + 16 <= span + 1; y += 16) {
      const __m128i nn = load(noisy + y), np = load(noisy + y - 1);
      __m128i bits = _mm_or_si128(_mm_and_si128(_mm_andnot_si128(np, nn), _mm_set1_epi8(0x40)),
                                  _mm_and_si128(_mm_andnot_si128(nn, np), _mm_set1_epi8(-0x80)));
      for (int c = 0; c < 3; ++c) {
        const signed char *const k = key[c];
        const __m128i kn = load(k + y), kp = load(k + y - 1), k1 = load(k + y + 1), k2 = load(k + y + 2),
                      k3 = load(k + y + 3);
        const __m128i sn = _mm_cmpgt_epi8(kn, ones), sp = _mm_cmpgt_epi8(kp, ones);
        const __m128i e12 = _mm_cmpeq_epi8(k1, k2), e23 = _mm_cmpeq_epi8(k2, k3), e1 = _mm_cmpeq_epi8(k1, kn);
        const __m128i held = _mm_and_si128(e1, e12);
        const __m128i rise = _mm_cmpgt_epi8(load(level[c] + y), _mm_add_epi8(load(level[c] + y - 1), one));
        const __m128i attack = _mm_or_si128(rise, _mm_andnot_si128(sp, ones));
        const __m128i blip1 =
            _mm_andnot_si128(e1, _mm_and_si128(_mm_cmpgt_epi8(k1, ones), _mm_and_si128(e12, _mm_cmpeq_epi8(k3, k1))));
        const __m128i blip2 = _mm_andnot_si128(
            e12, _mm_and_si128(_mm_cmpgt_epi8(k2, ones), _mm_and_si128(e23, _mm_cmpeq_epi8(load(k + y + 4), k2))));
        const __m128i heldstart = _mm_or_si128(attack, _mm_andnot_si128(_mm_cmpeq_epi8(kn, kp), ones));
        const __m128i otherstart = _mm_andnot_si128(_mm_or_si128(blip1, blip2), attack);
        const __m128i start =
            _mm_and_si128(sn, _mm_or_si128(_mm_and_si128(held, heldstart), _mm_andnot_si128(held, otherstart)));
        const __m128i stop = _mm_andnot_si128(sn, sp);
        bits = _mm_or_si128(bits, _mm_or_si128(_mm_and_si128(start, _mm_set1_epi8(static_cast<char>(1 << 2 * c))),
                                               _mm_and_si128(stop, _mm_set1_epi8(static_cast<char>(2 << 2 * c)))));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i *>(mark + y - 1), bits);
    }
    for (; y <= span; ++y) mark[y - 1] = markone(y);
#elif defined(__GNUC__)
    // Eight frames at a time in the compiler's vectors; the keys from the
    // table one by one.
    typedef int16_t shorts __attribute__((vector_size(16)));
    typedef unsigned char bytes8 __attribute__((vector_size(8)));
    typedef signed char chars8 __attribute__((vector_size(8)));
    auto widen = [](const unsigned char *p) {
      bytes8 b;
      std::memcpy(&b, p, 8);
      return __builtin_convertvector(b, shorts);
    };
    auto get = [](const signed char *p) {
      chars8 b;
      std::memcpy(&b, p, 8);
      return __builtin_convertvector(b, shorts);
    };
    auto put = [](signed char *p, shorts v) {
      const chars8 b = __builtin_convertvector(v, chars8);
      std::memcpy(p, &b, 8);
    };
    // Every scalar in the lanes' arithmetic as a vector of its own, as
    // every compiler and optimization level takes them.
    auto splat = [](int v) {
      shorts r;
      for (int q = 0; q < 8; ++q) r[q] = int16_t(v);
      return r;
    };
    const shorts zero = splat(0), low5 = splat(0x1F), low4 = splat(0x0F), fifteen = splat(15), one = splat(1),
                 eight = splat(8);
    if (b0 == 0) planeone(x++, -1);
    for (; x + 8 <= span + 5 && b0 - 1 + x + 8 <= n; x += 8) {
      const int32_t j = b0 - 1 + x;
      const shorts m = widen(mixer + j);
      shorts on = zero;
      for (int c = 0; c < 3; ++c) {
        const shorts v = widen(reg[8 + c] + j) & low5;
        const shorts at = widen(reg[2 * c] + j) | (widen(reg[2 * c + 1] + j) & low4) << eight;
        // The keys only where the channel may sound.
        shorts sounds = ((m & splat(1 << c)) == zero) & (v != zero), kk = zero - one;
        uint64_t any[2];
        std::memcpy(any, &sounds, 16);
        if ((any[0] | any[1]) != 0) {
          int16_t k[8];
          for (int q = 0; q < 8; ++q) k[q] = keyof[at[q]];
          std::memcpy(&kk, k, 16);
          sounds &= kk >= zero;
        }
        put(key[c] + x, kk | ~sounds);
        put(level[c] + x, (v ^ ((v ^ fifteen) & (v > fifteen))) & sounds);
        on |= ((m & splat(8 << c)) == zero) & (v != zero);
      }
      put(noisy + x, on);
    }
    for (; x < span + 5; ++x) planeone(x, b0 - 1 + x);
    // The marks (markone) of the frames at 1 to span.
    int32_t y = 1;
    for (; y + 8 <= span + 1; y += 8) {
      const shorts nn = get(noisy + y), np = get(noisy + y - 1);
      shorts bits = (nn & ~np & splat(0x40)) | (~nn & np & splat(0x80));
      for (int c = 0; c < 3; ++c) {
        const signed char *const k = key[c];
        const shorts kn = get(k + y), kp = get(k + y - 1), k1 = get(k + y + 1), k2 = get(k + y + 2), k3 = get(k + y + 3),
                     k4 = get(k + y + 4);
        const shorts sn = kn >= zero, sp = kp >= zero;
        const shorts e12 = k1 == k2, held = (k1 == kn) & e12;
        const shorts attack = ~sp | (get(level[c] + y) > get(level[c] + y - 1) + one);
        const shorts blip = ((k1 >= zero) & e12 & (k3 == k1) & (k1 != kn)) | ((k2 >= zero) & (k3 == k2) & (k4 == k2) & ~e12);
        const shorts start = sn & ((held & (attack | (kn != kp))) | (~held & attack & ~blip));
        bits |= (start & splat(1 << 2 * c)) | (~sn & sp & splat(2 << 2 * c));
      }
      const bytes8 narrow = __builtin_convertvector(bits, bytes8);
      std::memcpy(mark + y - 1, &narrow, 8);
    }
    for (; y <= span; ++y) mark[y - 1] = markone(y);
#else
    for (; x < span + 5; ++x) planeone(x, b0 - 1 + x);
    for (int32_t y = 1; y <= span; ++y) mark[y - 1] = markone(y);
#endif
    std::fill(mark + span, mark + block + 16, static_cast<unsigned char>(0));
#if defined(__SSE2__)
    for (int32_t i = b0; i < b1 && count < cap; i += 16) {
      // The frames marked.
      unsigned some = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(load(mark + (i - b0)), zero))) & 0xFFFFu;
      while (some != 0) {
        const int32_t at = i + lowestbit(some);
#else
    for (int32_t i = b0; i < b1 && count < cap; i += 8) {
      uint64_t word;
      std::memcpy(&word, mark + (i - b0), 8);
      // A bit in the top of each byte that is not 0.
      uint64_t some = (((word & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | word) & 0x8080808080808080ull;
      while (some != 0) {
        const int32_t at = i + lowestbyte(some);
#endif
        some &= some - 1;
        const int32_t x = at - b0 + 1;
        unsigned bits = mark[at - b0];
        do {
          const int e = lowestbit(bits), c = e >> 1;
          bits &= bits - 1;
          if ((e & 1) != 0) {
            held[c]->length = at - laststart[c];
            held[c] = &none;
          } else if (at - laststart[c] >= 3) {
            // (A start within two frames of the one before on the channel
            // is part of that note's attack, or of a buzz too quick to be
            // a rhythm.)
            held[c]->length = at - laststart[c];
            out[count] = c < 3 ? onset{at, 1, weightof.v[level[c][x]], int16_t(key[c][x]), int16_t(c)}
                               : onset{at, 1, 100, -1, 3};
            laststart[c] = at;
            held[c] = out + count;
            if (++count == cap) goto full;
          }
        } while (bits != 0);
      }
    }
  }
full:
  for (int c = 0; c < 4; ++c)
    if (held[c] != &none) held[c]->length = n - held[c]->frame;
  return count;
}

}  // namespace ymscore

