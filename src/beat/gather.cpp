// The note starts that the beat finder reads, gathered from the register
// planes: blocks of frames turned into planes of keys, levels and noise by
// vector loops, and the rule for a start run only at the frames where a
// note can start or stop.
#include "beat.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstddef>
#include <cstring>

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
inline int lowestbit(uint64_t v) {
#if defined(__GNUC__)
  return __builtin_ctzll(v);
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

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && defined(__GNUC__)
// A tone start's weight, key and channel as one word (the key or'ed in at
// bit 32): its weight at each level and its channel.
#define YMSCORE_ONSET_TAILS 1
static_assert(sizeof(onset) == 16 && offsetof(onset, weight) == 8 && offsetof(onset, key) == 12 &&
                  offsetof(onset, channel) == 14,
              "an onset's tail is the word after its frame and length");
struct tails {
  uint64_t v[3][16];
};
constexpr tails tailtable() {
  tails t{};
  for (int c = 0; c < 3; ++c)
    for (int l = 0; l < 16; ++l) t.v[c][l] = uint32_t(weightof.v[l]) | uint64_t(c) << 48;
  return t;
}
constexpr tails tailof = tailtable();
#endif

// The planes' rows: a block of frames, the frame before it, the four after
// it and room for the vector loops' loads past the end.
constexpr int32_t block = 2048, pad = 16, rowlength = block + 5 + pad;
using planerow = signed char[rowlength];

// The state of the rule between marked frames: the onsets written, the
// onset each channel holds (none where it holds none: a stop there writes
// nothing that counts) and the frame of its last start; the planes of keys
// and levels of the block, kept here so that a start finds them at a fixed
// place from the state.
struct gathered {
  onset none{};
  onset *held[4] = {&none, &none, &none, &none};
  int32_t last[4] = {-9, -9, -9, -9};
  // The keys of the three channels, then their levels: row[c][j - b0 + 1]
  // and row[3 + c][j - b0 + 1] for frames b0 - 1 to b0 + span + 3.
  signed char row[6][rowlength];
#if defined(YMSCORE_ONSET_TAILS)
  uint64_t tail[3][16];  // tailof
#endif
};

// The rules of the 256 sets of marks are forced inline, except in builds
// instrumented by a sanitizer: instrumenting them all inline in one loop
// takes clang many minutes, and there the compiler's own choice will do.
#if defined(__SANITIZE_ADDRESS__)
#define YMSCORE_INSTRUMENTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YMSCORE_INSTRUMENTED 1
#endif
#endif
#if defined(__GNUC__) && !defined(YMSCORE_INSTRUMENTED)
#define YMSCORE_INLINE inline __attribute__((always_inline))
#else
#define YMSCORE_INLINE inline
#endif

// A start of channel c at frame at (at p in the planes: &row[0][x]) written at o,
// unless it comes within two frames of the channel's last: then it is part
// of that note's attack, or of a buzz too quick to be a rhythm. Returns
// where the next goes. Sure: the channel's marks start nothing in the two
// frames before, so that its last start is older.
template <int c, bool sure>
YMSCORE_INLINE onset *startat(onset *o, gathered &g, int32_t at, const signed char *p) {
  const int32_t gap = at - g.last[c];
  if (!sure && gap < 3) return o;
  g.held[c]->length = gap;
  if constexpr (c < 3) {
#if defined(YMSCORE_ONSET_TAILS)
    // A start's key is never -1: its byte is the key. Its length is set
    // where the channel next starts or stops, or at the end: it is held.
    o->frame = at;
    const uint64_t tail = g.tail[c][uint8_t(p[(3 + c) * rowlength])] | uint64_t(uint8_t(p[c * rowlength])) << 32;
    std::memcpy(reinterpret_cast<unsigned char *>(o) + offsetof(onset, weight), &tail, 8);
#else
    *o = onset{at, 1, weightof.v[p[(3 + c) * rowlength]], int16_t(p[c * rowlength]), int16_t(c)};
#endif
  } else {
#if defined(YMSCORE_ONSET_TAILS)
    o->frame = at;
    const uint64_t tail = 100u | uint64_t(0xFFFFu) << 32 | uint64_t(3) << 48;  // key -1
    std::memcpy(reinterpret_cast<unsigned char *>(o) + offsetof(onset, weight), &tail, 8);
#else
    *o = onset{at, 1, 100, -1, 3};
#endif
  }
  g.last[c] = at;
  g.held[c] = o;
  return o + 1;
}

template <int c>
YMSCORE_INLINE void stopat(gathered &g, int32_t at) {
  g.held[c]->length = at - g.last[c];
  g.held[c] = &g.none;
}

// The rule of channel c at a frame of marks m: bits 2c and 2c + 1 of m
// are 1 for a start, 2 for a stop, 3 for a sure start.
template <int c, unsigned m>
YMSCORE_INLINE onset *channelat(onset *o, gathered &g, int32_t at, const signed char *x) {
  constexpr unsigned code = m >> 2 * c & 3;
  if constexpr (code == 1) return startat<c, false>(o, g, at, x);
  if constexpr (code == 2) stopat<c>(g, at);
  if constexpr (code == 3) return startat<c, true>(o, g, at, x);
  return o;
}

// The rule at a frame of marks m, channel by channel: at most four starts.
template <unsigned m>
YMSCORE_INLINE onset *atframe(onset *o, gathered &g, int32_t at, const signed char *x) {
  o = channelat<0, m>(o, g, at, x);
  o = channelat<1, m>(o, g, at, x);
  o = channelat<2, m>(o, g, at, x);
  return channelat<3, m>(o, g, at, x);
}

using framerule = onset *(*)(onset *, gathered &, int32_t, const signed char *);
template <std::size_t... m>
constexpr std::array<framerule, sizeof...(m)> framerules(std::index_sequence<m...>) {
  return {{&atframe<unsigned(m)>...}};
}
constexpr std::array<framerule, 256> ruleof = framerules(std::make_index_sequence<256>());

// Every mark of a frame, as R(0x00) to R(0xFF).
#define YMSCORE_MARKS16(R, h)                                                                                   \
  R(0x##h##0) R(0x##h##1) R(0x##h##2) R(0x##h##3) R(0x##h##4) R(0x##h##5) R(0x##h##6) R(0x##h##7) R(0x##h##8) \
  R(0x##h##9) R(0x##h##A) R(0x##h##B) R(0x##h##C) R(0x##h##D) R(0x##h##E) R(0x##h##F)
#define YMSCORE_MARKS(R)                                                                                        \
  YMSCORE_MARKS16(R, 0) YMSCORE_MARKS16(R, 1) YMSCORE_MARKS16(R, 2) YMSCORE_MARKS16(R, 3) YMSCORE_MARKS16(R, 4) \
  YMSCORE_MARKS16(R, 5) YMSCORE_MARKS16(R, 6) YMSCORE_MARKS16(R, 7) YMSCORE_MARKS16(R, 8) YMSCORE_MARKS16(R, 9) \
  YMSCORE_MARKS16(R, A) YMSCORE_MARKS16(R, B) YMSCORE_MARKS16(R, C) YMSCORE_MARKS16(R, D) YMSCORE_MARKS16(R, E) \
  YMSCORE_MARKS16(R, F)

// The rule at a frame of marks bits as a jump within the loop of the marked
// frames, not a call: most frames write one start or none.
YMSCORE_INLINE onset *ruleat(unsigned bits, onset *o, gathered &g, int32_t at, const signed char *x) {
#define YMSCORE_RULE(m) \
  case m:               \
    return atframe<m>(o, g, at, x);
  switch (bits & 0xFFu) { YMSCORE_MARKS(YMSCORE_RULE) }
#undef YMSCORE_RULE
  return o;
}

// The rule at the marked frames of a block from frame b0 (mark[q] the marks
// of frame b0 + q, span frames, then zeros to a whole group), writing at
// o up to end; returns where the next onset goes (end: no more room). Kept
// out of the planes' loops, whose registers it would share, as the loop of
// a call a marked frame.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
onset *scan(onset *o, onset *const end, gathered &g, const unsigned char *mark, int32_t b0, int32_t span) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto unmarked = [&](int32_t y) {
    return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(mark + y)), zero))));
  };
  for (int32_t y = 0; y < span; y += 64) {
    // The frames marked, sixty-four at a time.
    uint64_t some = ~(unmarked(y) | unmarked(y + 16) << 16 | unmarked(y + 32) << 32 | unmarked(y + 48) << 48);
    if (some == 0) continue;
    const unsigned char *const at = mark + y;
    const int32_t a0 = b0 + y;
    const signed char *const x0 = &g.row[0][y + 1];
    if (end - o >= 256) {  // room for four starts a frame
      do {
        const int q = lowestbit(some);
        some &= some - 1;
        o = ruleat(at[q], o, g, a0 + q, x0 + q);
      } while (some != 0);
      continue;
    }
    while (some != 0) {
      const int q = lowestbit(some);
#else
  for (int32_t y = 0; y < span; y += 8) {
    uint64_t word;
    std::memcpy(&word, mark + y, 8);
    // A bit in the top of each byte that is not 0.
    uint64_t some = (((word & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | word) & 0x8080808080808080ull;
    if (some == 0) continue;
    const unsigned char *const at = mark + y;
    const int32_t a0 = b0 + y;
    const signed char *const x0 = &g.row[0][y + 1];
    if (end - o >= 32) {  // room for four starts a frame
      do {
        const int q = lowestbyte(some);
        some &= some - 1;
        o = ruleat(at[q], o, g, a0 + q, x0 + q);
      } while (some != 0);
      continue;
    }
    while (some != 0) {
      const int q = lowestbyte(some);
#endif
      some &= some - 1;
      const unsigned bits = at[q];
      // Near the end of the room: a start at a time.
      for (int c = 0; c < 4; ++c) {
        const unsigned one = bits & (3u << 2 * c);
        if (one == 0) continue;
        o = ruleof[one](o, g, a0 + q, x0 + q);
        if (o == end) return o;
      }
    }
  }
  return o;
}

// The planes and marks of thirty-two frames at a time, where the processor
// has the 256-bit vectors and gathers for them: as many frames as the
// sixteen-frame loops below would do, with the same bytes.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__SSE2__) && !defined(YMSCORE_NO_AVX2)
#define YMSCORE_WIDE_PLANES 1

__attribute__((target("avx2"))) inline __m256i load(const void *p) {
  return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}

// The keys of periods as 32-bit words for the gathers, each the byte of
// the key (255 for none).
struct widekeys {
  int key[4096];
};

__attribute__((target("avx2"))) void widekeysfrom(const int16_t *keyof, widekeys &keys) {
  const __m256i low = _mm256_set1_epi32(0xFF);
  for (int p = 0; p < 4096; p += 32)
    for (int q = p; q < p + 32; q += 8)
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(keys.key + q),
                          _mm256_and_si256(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(keyof + q))), low));
}

// The keys of eight periods (32-bit words), each in its word's low byte.
__attribute__((target("avx2"))) inline __m256i widekeysof(const int *table, __m256i periods) {
  return _mm256_i32gather_epi32(table, periods, 4);
}

// Channel c of thirty-two frames from j: its keys (-1 where it does not
// sound) and levels (0 there), and in off the frames where it plays no
// noise kept.
template <int c>
__attribute__((target("avx2"))) inline void wideplane(const unsigned char *const reg[14], const int *table, int32_t j,
                                                      __m256i m, signed char *key, signed char *level, __m256i &off) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i v = _mm256_and_si256(load(reg[8 + c] + j), _mm256_set1_epi8(0x1F)), silent = _mm256_cmpeq_epi8(v, zero);
  // The mixer's bit of the channel's tone (c) and of its noise (3 + c) in
  // each byte's top bit.
  const __m256i toneoff = _mm256_cmpgt_epi8(zero, _mm256_slli_epi16(m, 7 - c));
  off = _mm256_and_si256(off, _mm256_or_si256(silent, _mm256_cmpgt_epi8(zero, _mm256_slli_epi16(m, 4 - c))));
  __m256i k = _mm256_or_si256(silent, toneoff);  // -1 where the channel cannot sound
  if (_mm256_movemask_epi8(k) != -1) {
    // The periods as 32-bit words, eight frames a gather.
    const __m256i lo = load(reg[2 * c] + j), hi = _mm256_and_si256(load(reg[2 * c + 1] + j), _mm256_set1_epi8(0x0F));
    // In each half of the vectors: frames 0-7 and 8-15 (16-23 and 24-31),
    // then frames 0-3, 4-7, 8-11 and 12-15 (16-19 to 28-31), which the
    // packs put back in order.
    const __m256i w0 = _mm256_unpacklo_epi8(lo, hi), w1 = _mm256_unpackhi_epi8(lo, hi);
    const __m256i g0 = widekeysof(table, _mm256_unpacklo_epi16(w0, zero)),
                  g1 = widekeysof(table, _mm256_unpackhi_epi16(w0, zero)),
                  g2 = widekeysof(table, _mm256_unpacklo_epi16(w1, zero)),
                  g3 = widekeysof(table, _mm256_unpackhi_epi16(w1, zero));
    k = _mm256_or_si256(k, _mm256_packus_epi16(_mm256_packus_epi32(g0, g1), _mm256_packus_epi32(g2, g3)));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(key), k);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(level),
                      _mm256_blendv_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(15)), zero, k));
}

__attribute__((target("avx2"))) int32_t wideplanes(const unsigned char *const reg[14], const widekeys &keys, int32_t j0,
                                                   int32_t x, int32_t end, int32_t n, planerow *key, planerow *level,
                                                   signed char *noisy) {
  const int *const table = keys.key;
  for (; x + 32 <= end && j0 + x + 32 <= n; x += 32) {
    const int32_t j = j0 + x;
    const __m256i m = load(reg[7] + j);
    __m256i off = _mm256_set1_epi8(-1);
    wideplane<0>(reg, table, j, m, key[0] + x, level[0] + x, off);
    wideplane<1>(reg, table, j, m, key[1] + x, level[1] + x, off);
    wideplane<2>(reg, table, j, m, key[2] + x, level[2] + x, off);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(noisy + x), _mm256_xor_si256(off, _mm256_set1_epi8(-1)));
  }
  return x;
}

// The marks of tone channel c (markone) over thirty-two frames at k (its
// row of keys) and l (of levels), added to bits. Most masks hold their
// truth in each byte's top bit only: a key's sign tells that the channel
// does not sound.
template <int c>
__attribute__((target("avx2"))) inline __m256i widemark(const signed char *k, const signed char *l, __m256i bits) {
  const __m256i kn = load(k), kp = load(k - 1), k1 = load(k + 1), k2 = load(k + 2), k3 = load(k + 3);
  const __m256i e1 = _mm256_cmpeq_epi8(k1, kn), e12 = _mm256_cmpeq_epi8(k1, k2), e23 = _mm256_cmpeq_epi8(k2, k3),
                e34 = _mm256_cmpeq_epi8(k3, load(k + 4));
  const __m256i held = _mm256_and_si256(e1, e12);
  const __m256i rise = _mm256_cmpgt_epi8(load(l), _mm256_add_epi8(load(l - 1), _mm256_set1_epi8(1)));
  const __m256i attack = _mm256_or_si256(rise, kp);  // or the channel did not sound
  // A blip before a key held from k1 (k3 = k1 where k2 = k1 and k3 = k2)
  // or from k2 (k4 = k2 where k3 = k2 and k4 = k3).
  const __m256i blip = _mm256_and_si256(e23, _mm256_or_si256(_mm256_andnot_si256(k1, _mm256_andnot_si256(e1, e12)),
                                                             _mm256_andnot_si256(k2, _mm256_andnot_si256(e12, e34))));
  const __m256i start = _mm256_or_si256(_mm256_andnot_si256(blip, attack), _mm256_andnot_si256(_mm256_cmpeq_epi8(kn, kp), held));
  // Where the channel sounds, a start or nothing; where it does not, a
  // stop where it did.
  const __m256i started = _mm256_blendv_epi8(bits, _mm256_or_si256(bits, _mm256_set1_epi8(static_cast<char>(1 << 2 * c))), start),
                stopped = _mm256_blendv_epi8(_mm256_or_si256(bits, _mm256_set1_epi8(static_cast<char>(2 << 2 * c))), bits, kp);
  return _mm256_blendv_epi8(started, stopped, kn);
}

__attribute__((target("avx2"))) int32_t widemarks(int32_t y, int32_t end, const planerow *key, const planerow *level,
                                                  const signed char *noisy, unsigned char *mark) {
  // The marks of the two frames before, taken as starts of every channel
  // before the first.
  __m256i before = _mm256_set1_epi8(0x55);
  for (; y + 32 <= end; y += 32) {
    // The noise's start or stop where it changes.
    const __m256i nn = load(noisy + y);
    __m256i bits = _mm256_and_si256(_mm256_xor_si256(nn, load(noisy + y - 1)),
                                    _mm256_blendv_epi8(_mm256_set1_epi8(-0x80), _mm256_set1_epi8(0x40), nn));
    bits = widemark<0>(key[0] + y, level[0] + y, bits);
    bits = widemark<1>(key[1] + y, level[1] + y, bits);
    bits = widemark<2>(key[2] + y, level[2] + y, bits);
    // A start sure (3) where its channel starts nothing in the two frames
    // before: its last start is older than that.
    const __m256i carried = _mm256_permute2x128_si256(before, bits, 0x21);
    const __m256i near = _mm256_or_si256(_mm256_alignr_epi8(bits, carried, 15), _mm256_alignr_epi8(bits, carried, 14));
    before = bits;
    bits = _mm256_or_si256(bits, _mm256_slli_epi16(_mm256_and_si256(_mm256_andnot_si256(near, bits), _mm256_set1_epi8(0x55)), 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(mark + y - 1), bits);
  }
  return y;
}
#endif

}  // namespace

std::size_t gatheronsets(const unsigned char *const reg[14], const int16_t *keyof, int32_t n, onset *out,
                         std::size_t cap) {
  const unsigned char *const mixer = reg[7];
  if (cap == 0) return 0;
  gathered g;
#if defined(YMSCORE_ONSET_TAILS)
  std::memcpy(g.tail, tailof.v, sizeof g.tail);
#endif
  onset *o = out, *const end = out + cap;
  // Most frames start and stop nothing: they repeat the one before, or
  // change only a level that falls, a period within the key or a key of an
  // arpeggio's quick steps. Blocks of frames get their channels' keys and
  // levels as planes, and a vector pass marks the frames where a channel
  // starts or stops a note by the rule above, but for the two frames that
  // a start keeps after it, which is all that runs frame by frame.
#if defined(YMSCORE_WIDE_PLANES)
  // Thirty-two frames at a time where the processor can.
  const bool wide = __builtin_cpu_supports("avx2");
  widekeys keys;
  if (wide) widekeysfrom(keyof, keys);
#endif
  planerow *const key = g.row, *const level = g.row + 3;
  signed char noisy[rowlength];
  unsigned char mark[block + 64 + pad];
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
  // the noise. (The wide marks set both bits of a start that is sure.) A channel starts where it starts to sound, where its level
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
  for (int32_t b0 = 0; b0 < n; b0 += block) {
    const int32_t span = std::min(n - b0, block);  // frames b0 to b0 + span - 1
    int32_t x = 0;
#if defined(__SSE2__)
    // Sixteen frames at a time in the processor's vectors; the keys from
    // the table one by one.
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1), low5 = _mm_set1_epi8(0x1F),
                  low4 = _mm_set1_epi8(0x0F), fifteen = _mm_set1_epi8(15), one = _mm_set1_epi8(1);
    auto load = [](const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); };
    if (b0 == 0) planeone(x++, -1);
#if defined(YMSCORE_WIDE_PLANES)
    if (wide) {
      x = wideplanes(reg, keys, b0 - 1, x, span + 5, n, key, level, noisy);
      // The rest by one more pass over the last thirty-two, some of them
      // again (the same bytes), where the song goes on past them.
      if (x < span + 5 && span + 5 - 32 >= 1 && b0 - 1 + span + 5 <= n)
        x = wideplanes(reg, keys, b0 - 1, span + 5 - 32, span + 5, n, key, level, noisy);
    }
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
    if (wide) {
      y = widemarks(y, span + 1, key, level, noisy, mark);
      if (y < span + 1 && span + 1 - 32 >= 1) y = widemarks(span + 1 - 32, span + 1, key, level, noisy, mark);
    }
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
    std::memset(mark + span, 0, 64);  // the scan reads whole groups
    o = scan(o, end, g, mark, b0, span);
    if (o == end) break;
  }
  for (int c = 0; c < 4; ++c)
    if (g.held[c] != &g.none) g.held[c]->length = n - g.held[c]->frame;
  return std::size_t(o - out);
}

}  // namespace ymscore

