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
#else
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
  const __m256i ones = _mm256_set1_epi8(-1), one = _mm256_set1_epi8(1), eight = _mm256_set1_epi8(8);
  for (; y + 32 <= end; y += 32) {
    __m256i bits = _mm256_and_si256(_mm256_xor_si256(load(noisy + y), load(noisy + y - 1)), eight);
    for (int c = 0; c < 3; ++c) {
      const __m256i kn = load(key[c] + y), kp = load(key[c] + y - 1);
      const __m256i sn = _mm256_cmpgt_epi8(kn, ones), sp = _mm256_cmpgt_epi8(kp, ones);
      const __m256i held = _mm256_andnot_si256(
          _mm256_cmpeq_epi8(kn, kp),
          _mm256_and_si256(_mm256_cmpeq_epi8(load(key[c] + y + 1), kn), _mm256_cmpeq_epi8(load(key[c] + y + 2), kn)));
      const __m256i rise = _mm256_cmpgt_epi8(load(level[c] + y), _mm256_add_epi8(load(level[c] + y - 1), one));
      const __m256i marked = _mm256_or_si256(_mm256_xor_si256(sn, sp),
                                             _mm256_and_si256(_mm256_and_si256(sn, sp), _mm256_or_si256(rise, held)));
      bits = _mm256_or_si256(bits, _mm256_and_si256(marked, _mm256_set1_epi8(static_cast<char>(1 << c))));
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
  int32_t open[4] = {-1, -1, -1, -1};  // the onset each channel holds, as an index of out
  int32_t laststart[4] = {-9, -9, -9, -9};
  // Most frames start and stop nothing: they repeat the one before, or
  // change only a level that falls, a period within the key or a key of an
  // arpeggio's quick steps. Blocks of frames get their channels' keys and
  // levels as planes, and a pass the compiler vectorizes marks the frames
  // where the rule above can start or stop a note (bit c for tone channel
  // c, bit 3 for the noise); the rule runs only there.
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
  auto markone = [&](int32_t x) {
    int bits = (noisy[x] ^ noisy[x - 1]) & 8;
    for (int c = 0; c < 3; ++c) {
      const signed char *const k = key[c];
      const int kn = k[x], kp = k[x - 1];
      const int both = int(kn >= 0) & int(kp >= 0);
      const int held = int(kn != kp) & int(k[x + 1] == kn) & int(k[x + 2] == kn);
      bits |= ((int(kn >= 0) ^ int(kp >= 0)) | (both & (int(level[c][x] >= level[c][x - 1] + 2) | held))) << c;
    }
    return static_cast<unsigned char>(bits);
  };
  // Channel c of frame i, at x in the block's planes, told its key and
  // level in the frame before (its key -1 and level 0 where it did not
  // sound). A channel's open note started at its last start, so its length
  // is told from that.
  auto tone = [&](auto channel, int32_t i, int32_t x) {
    constexpr int c = decltype(channel)::value;
    const signed char *const k = key[c];
    const int now = k[x], prev = k[x - 1];
    if (now < 0) {
      // Where a channel falls silent its note stops: one that does not
      // sound holds none.
      if (prev >= 0 && open[c] >= 0) {
        out[open[c]].length = i - laststart[c];
        open[c] = -1;
      }
      return;
    }
    const int l = level[c][x];
    bool attack = prev < 0 || l >= level[c][x - 1] + 2;
    // A step to a key held three frames: a note; shorter: an arpeggio.
    const int k1 = k[x + 1], k2 = k[x + 2];
    const bool held0 = k1 == now && k2 == now;
    const bool step = now != prev && held0;
    if (!attack && !step) return;
    // An attack of a frame or two at another key before a held one
    // (a drum-like blip): the note starts at the held key.
    if (attack && !held0 &&
        ((k1 >= 0 && k2 == k1 && k[x + 3] == k1 && k1 != now) || (k2 >= 0 && k[x + 3] == k2 && k[x + 4] == k2 && k2 != k1)))
      attack = false;
    // A start within two frames of the one before on the channel is part
    // of that note's attack, or of a buzz too quick to be a rhythm.
    if ((!attack && !step) || i - laststart[c] < 3) return;
    if (open[c] >= 0) out[open[c]].length = i - laststart[c];
    out[count] = onset{i, 1, weightof.v[l], int16_t(now), int16_t(c)};
    laststart[c] = i;
    open[c] = int32_t(count++);
  };
  // The noise of frame i, marked where it starts or stops: noise that stops
  // closes the hit, none is held where none plays.
  auto noise = [&](int32_t i, int32_t x) {
    const bool on = noisy[x] != 0;
    const bool starts = on && i - laststart[3] >= 3;
    if ((starts || !on) && open[3] >= 0) {
      out[open[3]].length = i - laststart[3];
      open[3] = -1;
    }
    if (starts) {
      out[count] = onset{i, 1, 100, -1, 3};
      laststart[3] = i;
      open[3] = int32_t(count++);
    }
  };
  for (int32_t b0 = 0; b0 < n && count < cap; b0 += block) {
    const int32_t b1 = std::min(n, b0 + block), span = b1 - b0;
    int32_t x = 0;
#if defined(__SSE2__)
    // Sixteen frames at a time in the processor's vectors; the keys from
    // the table one by one.
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1), low5 = _mm_set1_epi8(0x1F),
                  low4 = _mm_set1_epi8(0x0F), fifteen = _mm_set1_epi8(15), one = _mm_set1_epi8(1),
                  eight = _mm_set1_epi8(8);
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
    // A channel starts or stops where it starts or stops sounding, where
    // its level rises by two or more, and where it steps to a key it holds
    // for three frames; the noise where it starts or stops.
    int32_t y = 1;
#if defined(YMSCORE_WIDE_PLANES)
    if (wide) y = widemarks(y, span + 1, key, level, noisy, mark);
#endif
    for (; y + 16 <= span + 1; y += 16) {
      __m128i bits = _mm_and_si128(_mm_xor_si128(load(noisy + y), load(noisy + y - 1)), eight);
      for (int c = 0; c < 3; ++c) {
        const __m128i kn = load(key[c] + y), kp = load(key[c] + y - 1);
        const __m128i sn = _mm_cmpgt_epi8(kn, ones), sp = _mm_cmpgt_epi8(kp, ones);
        const __m128i held = _mm_andnot_si128(
            _mm_cmpeq_epi8(kn, kp), _mm_and_si128(_mm_cmpeq_epi8(load(key[c] + y + 1), kn), _mm_cmpeq_epi8(load(key[c] + y + 2), kn)));
        const __m128i rise = _mm_cmpgt_epi8(load(level[c] + y), _mm_add_epi8(load(level[c] + y - 1), one));
        const __m128i marked =
            _mm_or_si128(_mm_xor_si128(sn, sp), _mm_and_si128(_mm_and_si128(sn, sp), _mm_or_si128(rise, held)));
        bits = _mm_or_si128(bits, _mm_and_si128(marked, _mm_set1_epi8(static_cast<char>(1 << c))));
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
    // A channel starts or stops where it starts or stops sounding, where
    // its level rises by two or more, and where it steps to a key it holds
    // for three frames; the noise where it starts or stops.
    int32_t y = 1;
    for (; y + 8 <= span + 1; y += 8) {
      shorts bits = (get(noisy + y) ^ get(noisy + y - 1)) & eight;
      for (int c = 0; c < 3; ++c) {
        const shorts kn = get(key[c] + y), kp = get(key[c] + y - 1);
        const shorts sn = kn >= zero, sp = kp >= zero;
        const shorts held = (kn != kp) & (get(key[c] + y + 1) == kn) & (get(key[c] + y + 2) == kn);
        const shorts rise = get(level[c] + y) > get(level[c] + y - 1) + one;
        bits |= ((sn ^ sp) | (sn & sp & (rise | held))) & splat(1 << c);
      }
      const chars8 narrow = __builtin_convertvector(bits, chars8);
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
      while (some != 0 && count < cap) {
        const int32_t at = i + lowestbit(some);
#else
    for (int32_t i = b0; i < b1 && count < cap; i += 8) {
      uint64_t word;
      std::memcpy(&word, mark + (i - b0), 8);
      // A bit in the top of each byte that is not 0.
      uint64_t some = (((word & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | word) & 0x8080808080808080ull;
      while (some != 0 && count < cap) {
        const int32_t at = i + lowestbyte(some);
#endif
        some &= some - 1;
        const unsigned bits = mark[at - b0];
        // (Each channel on its own, so that its state stays in registers.)
        if ((bits & 1) != 0) tone(std::integral_constant<int, 0>(), at, at - b0 + 1);
        if ((bits & 2) != 0 && count < cap) tone(std::integral_constant<int, 1>(), at, at - b0 + 1);
        if ((bits & 4) != 0 && count < cap) tone(std::integral_constant<int, 2>(), at, at - b0 + 1);
        if ((bits & 8) != 0 && count < cap) noise(at, at - b0 + 1);
      }
    }
  }
  for (int c = 0; c < 4; ++c)
    if (open[c] >= 0) out[open[c]].length = n - out[open[c]].frame;
  return count;
}

}  // namespace ymscore

