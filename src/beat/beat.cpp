// The beat finder. Chip music is mostly tracker music: its notes start on
// rows of a fixed number of frames, a few rows make a beat, a few beats a
// bar. So the rows are found first (the period whose grid holds the most
// onset strength beyond what chance would put there), then the beat as a
// number of rows (a quarter near 120 bpm, three rows where the onsets
// accent threes), then the meter and the downbeat from the accents and the
// repeats of whole bars. Stretches where the onsets leave the rows for four
// bars or more are found again on their own: a new beat from their first
// bar line.
#include "beat.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__) && !defined(YMSCORE_NO_AVX2)
#define YMSCORE_WIDE __attribute__((target_clones("avx2", "default")))
#define YMSCORE_INLINE __attribute__((always_inline))
#else
#define YMSCORE_WIDE
#define YMSCORE_INLINE
#endif

namespace ymscore {

namespace {

constexpr int minrow = 2, maxrow = 12;
constexpr int maxpair = 2 * maxrow;

// What the onsets of one stretch give.
struct analysis {
  bool found = false;
  int32_t row = 0;    // straight rows: their frames; a shuffle: 0
  int32_t pair = 0;   // a shuffle: the frames of a long and a short row
  int32_t swing = 0;  // a shuffle: the long row
  int32_t beat = 0, rows = 0, meter = 0;
  int32_t bar = 0;    // the frame of a bar line (any, in the stretch's frames)
  double share = 0;   // onset strength on the rows
  int32_t lag[4] = {0, 0, 0, 0};  // each channel's onsets come this late
  int32_t slack = 0;              // and within this many frames of their row
};

// An onset's strength for the finder: its loudness, and more for notes that
// hold (the bass note at a bar line outweighs an ornament).
struct roots {
  double v[65];
};
constexpr roots rootstable() {
  roots r{};
  for (int k = 0; k <= 64; ++k) {  // Newton's square roots, at compile time
    double x = k > 0 ? k : 0;
    for (int i = 0; i < 40 && k > 0; ++i) x = 0.5 * (x + k / x);
    r.v[k] = x;
  }
  return r;
}
constexpr roots root = rootstable();

inline double strength(const onset &o) {
  return double(o.weight) * root.v[std::min<int32_t>(std::max<int32_t>(o.length, 1), 64)];
}

inline int32_t mod(int32_t a, int32_t m) {
  int32_t r = a % m;
  return r < 0 ? r + m : r;
}

// Players often start a channel's notes a frame late or early, the same
// channel always alike: each channel's onsets are read lag frames early
// (-1, 0 or 1).
using lags = int32_t[4];

inline int32_t at(const onset &o, const lags lag) { return o.frame - lag[o.channel & 3]; }

// The strength whose frame is phase modulo period.
double onphase(const onset *o, const double *st, std::size_t count, const lags lag, int32_t slack, int32_t period,
               int32_t phase) {
  double sum = 0;
  for (std::size_t k = 0; k < count; ++k)
    if (mod(at(o[k], lag) - phase + slack, period) <= 2 * slack) sum += st[k];
  return sum;
}

// How much of the strength of the onsets repeats lag frames later: the same
// key on the same channel. Onsets too near the end to be repeated count not.
double repeats(const onset *o, const double *st, std::size_t count, int32_t lag) {
  if (count == 0) return 0;
  const int32_t last = o[count - 1].frame;
  // The first thousand onsets tell the song's bars well enough.
  const std::size_t sources = std::min<std::size_t>(count, 1024);
  double all = 0, same = 0;
  std::size_t j = 0;
  for (std::size_t k = 0; k < sources; ++k) {
    const int32_t want = o[k].frame + lag;
    if (want > last) break;
    const double s = st[k];
    all += s;
    while (j < count && o[j].frame < want) ++j;
    for (std::size_t q = j; q < count && o[q].frame == want; ++q)
      if (o[q].key == o[k].key && o[q].channel == o[k].channel) {
        same += s;
        break;
      }
  }
  return all > 0 ? same / all : 0;
}

// Whether the first end onsets (1 or more) are in frame order, each on a
// channel of 0 to 3 with a key of -1 to 127. Onsets of four words, the key
// and the channel in the last: eight at a time where the processor has
// 256-bit vectors, then four, their frames against those before them and
// their keys (plus 1) and channels as words of 16 bits against 128 and 3.
static_assert(sizeof(onset) == 16 && offsetof(onset, key) == 12 && offsetof(onset, channel) == 14,
              "an onset's four words, its key and channel in the last");
#if defined(__GNUC__) && defined(__x86_64__) && !defined(YMSCORE_NO_AVX2)
__attribute__((target("avx2"))) inline void fourwords(const onset *o, __m256i pick, __m128i *first, __m128i *second);
// Eight at a time from onset 1 on: false where one fails; *next the first
// left unchecked.
__attribute__((target("avx2"))) bool inordereight(const onset *o, std::size_t end, std::size_t *next) {
  const __m256i pick = _mm256_setr_epi32(0, 4, 3, 7, 0, 4, 3, 7);  // two onsets' frames, then keys and channels
  const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  const __m256i bump = _mm256_set1_epi32(1), most = _mm256_set1_epi32(3 << 16 | 128), zero = _mm256_setzero_si256();
  __m256i bad = zero, turned = _mm256_set1_epi32(o[0].frame);  // lane 0: the frame before
  std::size_t q = 1;
  for (; q + 8 <= end; q += 8) {
    __m128i f0, w0, f1, w1;
    fourwords(o + q, pick, &f0, &w0);
    fourwords(o + q + 4, pick, &f1, &w1);
    const __m256i frames = _mm256_inserti128_si256(_mm256_castsi128_si256(f0), f1, 1);
    const __m256i words = _mm256_inserti128_si256(_mm256_castsi128_si256(w0), w1, 1);
    const __m256i next = _mm256_permutevar8x32_epi32(frames, rotate);
    const __m256i prev = _mm256_blend_epi32(next, turned, 1);
    turned = next;
    const __m256i t = _mm256_add_epi16(words, bump);
    bad = _mm256_or_si256(bad, _mm256_cmpgt_epi32(prev, frames));
    bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_cmpgt_epi16(t, most), _mm256_cmpgt_epi16(zero, t)));
  }
  *next = q;
  return _mm256_testz_si256(bad, bad) != 0;
}
#endif
inline bool inorder(const onset *o, std::size_t end) {
  auto fits = [](const onset &x) { return uint32_t(uint16_t(x.channel)) <= 3 && uint32_t(x.key + 1) <= 128; };
  if (!fits(o[0])) return false;
  std::size_t q = 1;
#if defined(__GNUC__) && defined(__x86_64__) && !defined(YMSCORE_NO_AVX2)
  if (end >= 9 && __builtin_cpu_supports("avx2") && !inordereight(o, end, &q)) return false;
#endif
#if defined(__GNUC__) && defined(__x86_64__) && defined(__SSE2__)
  if (q + 4 <= end) {
    const __m128i bump = _mm_set1_epi32(1), most = _mm_set1_epi32(3 << 16 | 128), zero = _mm_setzero_si128();
    __m128i bad = zero, before = _mm_cvtsi32_si128(o[q - 1].frame);  // lane 0: the frame before
    auto load = [o](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(o + k)); };
    for (; q + 4 <= end; q += 4) {
      const __m128i a = load(q), b = load(q + 1), c = load(q + 2), d = load(q + 3);
      const __m128i frames = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
      const __m128i words = _mm_unpackhi_epi64(_mm_unpackhi_epi32(a, b), _mm_unpackhi_epi32(c, d));
      const __m128i prev = _mm_or_si128(_mm_slli_si128(frames, 4), before);
      before = _mm_srli_si128(frames, 12);
      const __m128i t = _mm_add_epi16(words, bump);
      bad = _mm_or_si128(bad, _mm_cmpgt_epi32(prev, frames));
      bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpgt_epi16(t, most), _mm_cmpgt_epi16(zero, t)));
    }
    if (_mm_movemask_epi8(bad) != 0) return false;
  }
#endif
  for (; q < end; ++q)
    if (o[q].frame < o[q - 1].frame || !fits(o[q])) return false;
  return true;
}

// The repeats of whole bars of three and of four beats: the shares that
// repeat 3, 6, 4 and 8 beats later, as repeats gives them, into share. With
// room (repeatroom bytes, all 0 between calls, or none) the first thousand
// onsets' keys are looked up in a table of the frames they reach, each
// channel's key of each frame; without, or where the onsets don't fit one
// (a channel starting two notes in a frame the table holds, keys beyond 0
// to 127, too many frames), each lag is looked for on its own.
void barrepeats(const onset *o, const double *st, std::size_t count, int32_t beat, unsigned char *room,
                double share[4]) {
  const int32_t lag[4] = {3 * beat, 6 * beat, 4 * beat, 8 * beat};
  auto onebyone = [&]() {
    for (int l = 0; l < 4; ++l) share[l] = repeats(o, st, count, lag[l]);
  };
  if (count == 0 || room == nullptr || beat <= 0) return onebyone();
  const int64_t last = o[count - 1].frame, first = o[0].frame;
  const std::size_t sources = std::min<std::size_t>(count, 1024);
  const int64_t longest = 8 * int64_t(beat), shortest = 3 * int64_t(beat);
  const int64_t reach = std::min(last, o[sources - 1].frame + longest);  // the last frame looked up
  if (reach - first + 1 > int64_t(repeatspan)) return onebyone();
  // The table: each channel's key of each frame from the first one looked
  // up (shortest after the first onset) to reach, plus 2 (0 for none). It
  // is all 0 when called, and left so: only the frames of onsets are
  // written, and cleared again once read.
  const int64_t low = first + shortest;
  // The onsets up to reach, found as if in frame order, then checked for
  // it (the frames in order, none past reach, a source past reach none),
  // for a channel of 0 to 3 and a key of -1 to 127 (a code of 1 to 129);
  // those before low only checked (no frame of theirs is looked up).
  auto firstafter = [&](std::size_t end, int64_t frame) {  // of the first end onsets
    return std::size_t(std::upper_bound(o, o + end, frame, [](int64_t f, const onset &x) { return f < x.frame; }) - o);
  };
  const std::size_t qend = firstafter(count, reach), qlow = std::min(firstafter(count, low - 1), qend);
  if (qend < sources || o[qend - 1].frame > reach || (qend < count && o[qend].frame <= reach) || qlow == 0 ||
      o[qlow - 1].frame >= low || (qlow < qend && o[qlow].frame < low))
    return onebyone();
  if (!inorder(o, qend)) return onebyone();
  // (In order, every frame from qlow on lies from low to reach. Each
  // slot's address made from its frame's: the table's start less low's
  // rows as a number, so that each onset's is a sum.)
  const std::uintptr_t table = reinterpret_cast<std::uintptr_t>(room) - std::uintptr_t(low) * 4;
  auto frameat = [table](int32_t f) { return reinterpret_cast<unsigned char *>(table + std::uintptr_t(f) * 4); };
  // Each frame's four slots back to 0, from the onsets of the first end.
  auto clear = [&](const onset *end) {
    const uint32_t none = 0;
#pragma GCC unroll 4
    for (const onset *x = o + qlow; x != end; ++x) std::memcpy(frameat(x->frame), &none, 4);
  };
#pragma GCC unroll 2
  for (const onset *x = o + qlow, *const end = o + qend; x != end; ++x) {
    unsigned char *const slot = frameat(x->frame) + uint16_t(x->channel);
    if (*slot != 0) {
      clear(x);
      return onebyone();
    }
    *slot = static_cast<unsigned char>(x->key + 2);
  }
  // The sums as repeats makes them: the strength of the sources up to the
  // first one too near the end, and of those repeated, in onset order. A
  // source's slot is read shortest on, from where its own frame would lie
  // in a table from the first onset (its address made alike).
  double before = 0, all[4] = {0, 0, 0, 0};
  double same0 = 0, same1 = 0, same2 = 0, same3 = 0;
  const std::size_t step1 = 4 * std::size_t(lag[1] - lag[0]), step2 = 4 * std::size_t(lag[2] - lag[0]),
                    step3 = 4 * std::size_t(lag[3] - lag[0]);
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(room) - std::uintptr_t(first) * 4;
  // The sources whose every lag is looked up, then those whose longer lags
  // pass the end.
  const std::size_t within = firstafter(sources, last - longest);
#pragma GCC unroll 2
  for (std::size_t k = 0; k < within; ++k) {
    const onset &x = o[k];
    const double s = st[k];
    before += s;
    const unsigned char *const at =
        reinterpret_cast<const unsigned char *>(base + std::uintptr_t(x.frame) * 4 + uint16_t(x.channel));
    const unsigned char code = static_cast<unsigned char>(x.key + 2);
    if (at[0] == code) same0 += s;
    if (at[step1] == code) same1 += s;
    if (at[step2] == code) same2 += s;
    if (at[step3] == code) same3 += s;
  }
  double same[4] = {same0, same1, same2, same3};
  bool open[4] = {true, true, true, true};
  const std::size_t step[4] = {0, step1, step2, step3};
  for (std::size_t k = within; k < sources; ++k) {
    const int64_t f = o[k].frame;
    if (f + shortest > last) break;
    for (int l = 0; l < 4; ++l)
      if (open[l] && f + lag[l] > last) all[l] = before, open[l] = false;
    const double s = st[k];
    before += s;
    const unsigned char *const at =
        reinterpret_cast<const unsigned char *>(base + std::uintptr_t(f) * 4 + uint16_t(o[k].channel));
    const unsigned char code = static_cast<unsigned char>(o[k].key + 2);
    for (int l = 0; l < 4; ++l)
      if (open[l] && at[step[l]] == code) same[l] += s;
  }
  clear(o + qend);
  for (int l = 0; l < 4; ++l) {
    if (open[l]) all[l] = before;
    share[l] = all[l] > 0 ? same[l] / all[l] : 0;
  }
}

// Four doubles side by side, each lane a sum of its own: the compiler's
// vectors where it has them (without AVX, two halves), else an array. The
// arithmetic is the same lane by lane as one value at a time. (Vectors are
// passed by reference only: none crosses a call by value.)
#if defined(__GNUC__)
typedef double lanes __attribute__((vector_size(32)));
#else
struct lanes {
  double v[4];
  double &operator[](int i) { return v[i]; }
  double operator[](int i) const { return v[i]; }
  lanes &operator+=(const lanes &b) {
    for (int i = 0; i < 4; ++i) v[i] += b.v[i];
    return *this;
  }
  friend lanes operator+(lanes a, const lanes &b) { return a += b; }
  friend lanes operator-(lanes a, const lanes &b) {
    for (int i = 0; i < 4; ++i) a.v[i] -= b.v[i];
    return a;
  }
  friend lanes operator-(lanes a, double b) {
    for (int i = 0; i < 4; ++i) a.v[i] -= b;
    return a;
  }
  friend lanes operator*(lanes a, double k) {
    for (int i = 0; i < 4; ++i) a.v[i] *= k;
    return a;
  }
  friend lanes operator/(lanes a, double k) {
    for (int i = 0; i < 4; ++i) a.v[i] /= k;
    return a;
  }
};
#endif
YMSCORE_INLINE inline void load(lanes &v, const double *p) { std::memcpy(&v, p, sizeof v); }
YMSCORE_INLINE inline void store(double *p, const lanes &v) { std::memcpy(p, &v, sizeof v); }
YMSCORE_INLINE inline void splat(lanes &v, double x) {
  for (int i = 0; i < 4; ++i) v[i] = x;
}
// out = a > b ? x : y, lane by lane.
YMSCORE_INLINE inline void pick(lanes &out, const lanes &a, const lanes &b, const lanes &x, const lanes &y) {
#if defined(__GNUC__)
  out = a > b ? x : y;
#else
  for (int i = 0; i < 4; ++i) out[i] = a[i] > b[i] ? x[i] : y[i];
#endif
}
// Whether a lane of a is above b's.
YMSCORE_INLINE inline bool anyabove(const lanes &a, const lanes &b) {
#if defined(__GNUC__)
  const auto m = a > b;
  return (m[0] | m[1] | m[2] | m[3]) != 0;
#else
  return a[0] > b[0] || a[1] > b[1] || a[2] > b[2] || a[3] > b[3];
#endif
}
// The lanes added up from 0, the first lane first.
YMSCORE_INLINE inline double addup(const lanes &v) {
  double sum = 0;
  sum += v[0];
  sum += v[1];
  sum += v[2];
  sum += v[3];
  return sum;
}

// Sums of terms a bin: one folded onto a divisor of its length, each bin
// added up from the first term on. Four bins side by side, the last four
// from p - 4 (where they overlap the ones before, the same sums again).
template <int length, int p>
YMSCORE_INLINE inline void fold(const double *from, double *to) {
  static_assert(length % p == 0, "a divisor");
  if constexpr (p < 4) {
    double sum[p];
    for (int q = 0; q < p; ++q) sum[q] = from[q];
    for (int base = p; base < length; base += p)
      for (int q = 0; q < p; ++q) sum[q] += from[base + q];
    for (int q = 0; q < p; ++q) to[q] = sum[q];
  } else {
#pragma GCC unroll 64
    for (int v = 0; v < p; v += 4) {
      const int q = v + 4 <= p ? v : p - 4;
      lanes sum, term;
      load(sum, from + q);
#pragma GCC unroll 64
      for (int base = p; base < length; base += p) load(term, from + base + q), sum += term;
      store(to + q, sum);
    }
  }
}

// The same for four histograms side by side (bins of four lanes, one for
// each channel): from [length][4] onto [p][4].
template <int length, int p>
YMSCORE_INLINE inline void foldlanes(const double (*from)[4], double (*to)[4]) {
  static_assert(length % p == 0, "a divisor");
#pragma GCC unroll 64
  for (int q = 0; q < p; ++q) {
    lanes sum, term;
    load(sum, from[q]);
#pragma GCC unroll 64
    for (int base = p; base < length; base += p) load(term, from[base + q]), sum += term;
    store(to[q], sum);
  }
}

// The longest step of a residue through a table of its own.
constexpr int maxstep = 10;

// Histograms modulo three lengths in one row of bins: a block of each from
// its offset, each with room for a step of up to reach frames after it,
// where a table's v[b + d] is the bin d frames on from bin b (its residue
// stepped, no division). With bins of scale lanes, the table's places and
// the bins it gives are scale times as far apart.
constexpr int reach = 20;
template <typename cell, int size>
struct steps {
  cell v[size];
};
template <typename cell, int size>
constexpr steps<cell, size> steptable(const int (&from)[3], const int (&length)[3], int scale) {
  steps<cell, size> t{};
  for (int b = 0; b < 3; ++b)
    for (int i = 0; i < length[b] + reach; ++i)
      t.v[scale * (from[b] + i)] = static_cast<cell>(scale * (from[b] + i % length[b]));
  return t;
}

// The rows' histograms modulo 120, 63 and 11: blocks from 0, 140 and 223;
// onward4 for four channels' bins side by side.
constexpr int at63 = 120 + reach, at11 = at63 + 63 + reach, atend = at11 + 11 + reach;
constexpr steps<unsigned char, atend> onward = steptable<unsigned char, atend>({0, at63, at11}, {120, 63, 11}, 1);
constexpr steps<uint16_t, 4 * atend> onward4 =
    steptable<uint16_t, 4 * atend>({0, at63, at11}, {120, 63, 11}, 4);

// The pairs' modulo 720, 221 and 437: blocks from 0, 740 and 981.
constexpr int at221 = 720 + reach, at437 = at221 + 221 + reach, pairsend = at437 + 437 + reach;
constexpr steps<uint16_t, pairsend> pairsonward =
    steptable<uint16_t, pairsend>({0, at221, at437}, {720, 221, 437}, 1);

// Each onset's bins in such a row (as laid out by table, the blocks of
// lengths l0, l1 and l2 from 0, at1 and at2, scale lanes a bin), its
// residues following the frames, which rise by less than reach + 1 from
// one onset to the next mostly: visit(onset, strength, b0, b1, b2) for each
// onset in turn.
template <uint32_t l0, uint32_t l1, uint32_t l2, uint32_t at1, uint32_t at2, uint32_t scale, typename cell, int size,
          typename visitor>
YMSCORE_INLINE inline void stepthree(const onset *o, const double *st, std::size_t count,
                                     const steps<cell, size> &table, visitor &&visit) {
  static_assert(l0 + reach <= at1 && at1 + l1 + reach <= at2 && scale * (at2 + l2 + reach) <= uint32_t(size),
                "room for a step");
  if (count == 0) return;
  // (Residues as wide as a pointer index the bins as they are.)
  uint32_t f = uint32_t(o[0].frame);
  std::size_t b0 = scale * (f % l0), b1 = scale * (at1 + f % l1), b2 = scale * (at2 + f % l2);
  visit(o[0], st[0], b0, b1, b2);
  // (One index for both arrays, counting up to 0: twice the onsets' from
  // their ends, in steps of 8 bytes of an onset and 4 of a strength.)
  const char *const oend = reinterpret_cast<const char *>(o + count);
  const char *const send = reinterpret_cast<const char *>(st + count);
  for (std::ptrdiff_t j = 2 - 2 * std::ptrdiff_t(count); j != 0; j += 2) {
    const onset &x = *reinterpret_cast<const onset *>(oend + 8 * j);
    const uint32_t d = uint32_t(x.frame) - uint32_t((&x)[-1].frame);
    if (d <= uint32_t(reach)) {
      const cell *const on = table.v + std::size_t(d) * scale;
      b0 = on[b0], b1 = on[b1], b2 = on[b2];
    } else {
#if defined(__GNUC__)
      // (The frame read again here: the step above wants it as a
      // difference only.)
      __asm__ volatile("" ::: "memory");
#endif
      f = uint32_t(x.frame);
      b0 = scale * (f % l0), b1 = scale * (at1 + f % l1), b2 = scale * (at2 + f % l2);
    }
    visit(x, *reinterpret_cast<const double *>(send + 4 * j), b0, b1, b2);
  }
}

// The two largest of p bins together (of those above 0).
inline double twolargest(const double *h, int p) {
  double top1 = 0, top2 = 0;
  for (int q = 0; q < p; ++q) {
    const double x = h[q];
    top2 = std::max(top2, std::min(top1, x));
    top1 = std::max(top1, x);
  }
  return top1 + top2;
}

// The strength of the onsets on each phase of each period of a row (hist[p]
// for p from 2 to 12): a few dozen period by period, more from histograms modulo
// 120, 63 and 11 folded onto the periods.
void rowhistogram(const onset *o, const double *st, std::size_t count, double (*hist)[maxrow]) {
  if (count < 32) {
    for (int r = minrow; r <= maxrow; ++r) std::fill(hist[r], hist[r] + r, 0.0);
    for (std::size_t k = 0; k < count; ++k) {
      const double s = st[k];
      const uint32_t f = uint32_t(o[k].frame);
#pragma GCC unroll 16
      for (uint32_t r = minrow; r <= maxrow; ++r) hist[r][f % r] += s;
    }
    return;
  }
  // The bins modulo 120, 63 and 11 in a row as onward lays them out, the
  // residues following the frames through it.
  double h[atend];
  std::fill(h, h + 120, 0.0);
  std::fill(h + at63, h + at63 + 63, 0.0);
  std::fill(h + at11, h + at11 + 11, 0.0);
  stepthree<120, 63, 11, at63, at11, 1>(o, st, count, onward, [&](const onset &, double s, std::size_t b0, std::size_t b1, std::size_t b2) YMSCORE_INLINE {
    h[b0] += s;
    h[b1] += s;
    h[b2] += s;
  });
  const double *const h120 = h, *const h63 = h + at63, *const h11 = h + at11;
  fold<120, 8>(h120, hist[8]);
  fold<120, 12>(h120, hist[12]);
  fold<120, 10>(h120, hist[10]);
  fold<8, 4>(hist[8], hist[4]);
  fold<4, 2>(hist[4], hist[2]);
  fold<12, 6>(hist[12], hist[6]);
  fold<6, 3>(hist[6], hist[3]);
  fold<10, 5>(hist[10], hist[5]);
  fold<63, 7>(h63, hist[7]);
  fold<63, 9>(h63, hist[9]);
  std::copy(h11, h11 + 11, hist[11]);
}

// Of the rows per beat that read as such, those whose quarter comes nearest
// 120 bpm: four rows (sixteenths) while that lies within 75 to 260 (rows
// of three frames at 50 Hz are sixteenths at 250 bpm rather than 32nds).
int32_t rowsforbeat(int32_t row, double rate, bool threes) {
  const int32_t binary[3] = {4, 2, 8}, ternary[2] = {3, 6};
  const int32_t *choice = threes ? ternary : binary;
  const int count = threes ? 2 : 3;
  if (!threes) {
    const double bpm = 60.0 * rate / double(4 * row);
    if (bpm >= 75 && bpm <= 260) return 4;
  }
  int32_t best = choice[0];
  double bestdist = 1e9;
  for (int k = 0; k < count; ++k) {
    const double dist = std::fabs(std::log2(60.0 * rate / double(choice[k] * row) / 120.0));
    if (dist < bestdist) bestdist = dist, best = choice[k];
  }
  auto inrange = [&](int32_t rows) {
    const double bpm = 60.0 * rate / double(rows * row);
    return bpm >= 75 && bpm <= 260;
  };
  if (inrange(best)) return best;
  // Quick rows at a high frame rate: more of them a beat, the quarter
  // still within 75 to 260 bpm where a whole number of rows can say so.
  const int32_t more[2][5] = {{16, 32, 64, 128, 256}, {12, 24, 48, 96, 192}};
  bestdist = 1e9;
  int32_t within = 0;
  for (int32_t rows : more[threes ? 1 : 0]) {
    const double dist = std::fabs(std::log2(60.0 * rate / double(rows * row) / 120.0));
    if (inrange(rows) && int64_t(rows) * row <= 32767 && dist < bestdist) bestdist = dist, within = rows;
  }
  return within > 0 ? within : best;
}

// The rows, beat, meter and a bar line of the onsets; beat and meter
// forced where above 0. Made for 256-bit vectors too, where the processor
// has them (the same arithmetic, its copies, clears and folds wider).
YMSCORE_WIDE analysis analyse(const onset *o, const double *st, std::size_t count, double rate, int32_t forcedbeat,
                 int32_t forcedmeter, unsigned char *room, bool beatonly = false, int32_t period = 0) {
  analysis a;
  if (count < 8) return a;
  double total = 0;  // added up with the histograms, onset by onset
  // Histograms of each channel's frames modulo each period of a row, and
  // of all channels' modulo each period of a pair of rows. Few onsets are
  // counted period by period (each modulo by a constant, a
  // multiplication); more into histograms modulo 120 (2, 3, 4, 5, 6, 8, 10
  // and 12 divide it), 63 and 11, folded onto the periods; the pairs' only
  // where a shuffle is looked for.
  static_assert(maxpair < 32, "histograms");
  // (Each period's phases with the four channels side by side.)
  alignas(32) double hist[maxrow + 1][maxrow][4];
  double pairs[maxpair + 1][maxpair];
  double chantotal[4] = {0, 0, 0, 0};
  // (Folding costs a few thousand additions; the passes that fold save a
  // few dozen instructions an onset: it pays from some 64 onsets on, for
  // the rows' histograms and the pairs' alike.)
  const bool folded = count >= 64, pairsfolded = folded;
  if (!folded) {
    for (int p = minrow; p <= maxrow; ++p) std::fill(hist[p][0], hist[p][p], 0.0);
    for (std::size_t k = 0; k < count; ++k) {
      const double s = st[k];
      const uint32_t f = uint32_t(o[k].frame);
      const int c = o[k].channel & 3;
      total += s;
      chantotal[c] += s;
#pragma GCC unroll 16
      for (uint32_t p = minrow; p <= maxrow; ++p) hist[p][f % p][c] += s;
    }
  } else {
    // The channels' rows of bins side by side (a bin's four lanes at 4
    // times its place in onward's layout), only the blocks' bins cleared.
    alignas(32) double h[atend][4];
    std::fill(h[0], h[120], 0.0);
    std::fill(h[at63], h[at63 + 63], 0.0);
    std::fill(h[at11], h[at11 + 11], 0.0);
    // (A channel's lanes as a row of their own from its first one, read
    // only within the bins: so its three bins are each one address from
    // the row and the residue, for the sum and its store alike.)
    using lanerow = double[4 * atend];
    double *const bins = h[0];
    stepthree<120, 63, 11, at63, at11, 4>(o, st, count, onward4, [&](const onset &x, double s, std::size_t b0, std::size_t b1, std::size_t b2) YMSCORE_INLINE {
      lanerow &b = *reinterpret_cast<lanerow *>(bins + (x.channel & 3));
      total += s;
      b[b0] += s;
      b[b1] += s;
      b[b2] += s;
    });
    // (Each channel's total from its bins modulo 11, each holding its
    // onsets.)
    lanes all, bin;
    splat(all, 0.0);
    for (int q = 0; q < 11; ++q) load(bin, h[at11 + q]), all += bin;
    for (int c = 0; c < 4; ++c) chantotal[c] = all[c];
    // (8 and 12 through 24, which holds both.)
    alignas(32) double h24[24][4];
    foldlanes<120, 24>(h, h24);
    foldlanes<24, 8>(h24, hist[8]);
    foldlanes<24, 12>(h24, hist[12]);
    foldlanes<120, 10>(h, hist[10]);
    foldlanes<8, 4>(hist[8], hist[4]);
    foldlanes<4, 2>(hist[4], hist[2]);
    foldlanes<12, 6>(hist[12], hist[6]);
    foldlanes<6, 3>(hist[6], hist[3]);
    foldlanes<10, 5>(hist[10], hist[5]);
    foldlanes<63, 7>(h + at63, hist[7]);
    foldlanes<63, 9>(h + at63, hist[9]);
    std::copy(h[at11], h[at11 + 11], hist[11][0]);
  }
  if (total <= 0) return a;
  // The most a pair of phases of period p can hold: its two largest bins
  // (found once, for pairhist and the search alike; -1 before).
  double topsum[maxpair + 1];
  std::fill(topsum, topsum + maxpair + 1, -1.0);
  auto toptwo = [&](int p) YMSCORE_INLINE {
    if (topsum[p] < 0) topsum[p] = twolargest(pairs[p], p);
    return topsum[p];
  };
  // False where no pair of rows can score above need: then they are not
  // all counted.
  auto pairhist = [&](double need) YMSCORE_INLINE {
    for (int p = 2 * minrow + 1; p <= maxrow; ++p)  // pairs as short as rows
      for (int q = 0; q < p; ++q) pairs[p][q] = hist[p][q][0] + hist[p][q][1] + hist[p][q][2] + hist[p][q][3];
    auto roomin = [&](int p) { return toptwo(p) / total - 2.0 / p > need; };
    if (!pairsfolded) {
      double ph[4][maxpair + 1][maxpair];
      for (int c = 0; c < 4; ++c)
        for (int p = maxrow + 1; p <= maxpair; ++p) std::fill(ph[c][p], ph[c][p] + p, 0.0);
      // Each period's residue follows the frames.
      uint32_t last = uint32_t(o[0].frame), r[maxpair + 1];
      for (uint32_t p = maxrow + 1; p <= maxpair; ++p) r[p] = last % p;
      for (std::size_t k = 0; k < count; ++k) {
        const double s = st[k];
        const uint32_t f = uint32_t(o[k].frame), d = f - last;
        last = f;
        double(*h)[maxpair] = ph[o[k].channel & 3];
        if (d <= maxrow) {
#pragma GCC unroll 16
          for (uint32_t p = maxrow + 1; p <= maxpair; ++p) {
            r[p] += d;
            r[p] -= r[p] >= p ? p : 0;
            h[p][r[p]] += s;
          }
        } else {
#pragma GCC unroll 16
          for (uint32_t p = maxrow + 1; p <= maxpair; ++p) h[p][r[p] = f % p] += s;
        }
      }
      for (int p = maxrow + 1; p <= maxpair; ++p)
        for (int q = 0; q < p; ++q) pairs[p][q] = ph[0][p][q] + ph[1][p][q] + ph[2][p][q] + ph[3][p][q];
      for (int p = 2 * minrow + 1; p <= maxpair; ++p)
        if (roomin(p)) return true;
      return false;
    }
    // 720 holds 15, 16, 18, 20 and 24; 221 is 13 times 17, 437 is 19
    // times 23; 126 holds 14 and 21, and 22 is its own. The first three
    // first: 14, 21 and 22 are counted only where the strength on 2, 3, 7
    // or 11 (which hold every onset of theirs) leaves them room above
    // need.
    // (Three arrays, each cleared in line; the bins of the last two at
    // their blocks' offsets.)
    double h720[720] = {}, h221[221] = {}, h437[437] = {};
    stepthree<720, 221, 437, at221, at437, 1>(o, st, count, pairsonward, [&](const onset &, double s, std::size_t b0, std::size_t b1, std::size_t b2) YMSCORE_INLINE {
      h720[b0] += s;
      h221[b1 - at221] += s;
      h437[b2 - at437] += s;
    });
    // (Through 144, which holds 16 and 18, and 120, which holds 15, 20
    // and 24.)
    double h144[144], h120[120];
    fold<720, 144>(h720, h144);
    fold<144, 16>(h144, pairs[16]);
    fold<144, 18>(h144, pairs[18]);
    fold<720, 120>(h720, h120);
    fold<120, 15>(h120, pairs[15]);
    fold<120, 20>(h120, pairs[20]);
    fold<120, 24>(h120, pairs[24]);
    fold<221, 13>(h221, pairs[13]);
    fold<221, 17>(h221, pairs[17]);
    fold<437, 19>(h437, pairs[19]);
    fold<437, 23>(h437, pairs[23]);
    bool room = false;
    for (int p = 2 * minrow + 1; p <= maxpair && !room; ++p)
      if (p != 14 && p != 21 && p != 22) room = roomin(p);
    if (!room) {
      double two[2], three[3];
      for (int q = 0; q < 2; ++q) two[q] = hist[2][q][0] + hist[2][q][1] + hist[2][q][2] + hist[2][q][3];
      for (int q = 0; q < 3; ++q) three[q] = hist[3][q][0] + hist[3][q][1] + hist[3][q][2] + hist[3][q][3];
      const double t2 = twolargest(two, 2), t3 = twolargest(three, 3), t7 = toptwo(7), t11 = toptwo(11);
      // (A hair more: these sums are made in another order.)
      auto above = [&](double most, int p) { return most * (1 + 1e-9) / total - 2.0 / p > need - 1e-9; };
      room = above(std::min(t2, t7), 14) || above(std::min(t3, t7), 21) || above(std::min(t2, t11), 22);
    }
    if (!room) return false;
    double h126[126] = {}, h22[22] = {};
    uint32_t last = uint32_t(o[0].frame);
    std::size_t r126 = last % 126, r22 = last % 22;
    for (std::size_t k = 0; k < count; ++k) {
      const double s = st[k];
      const uint32_t f = uint32_t(o[k].frame), d = f - last;
      last = f;
      if (d < 22) {
        r126 += d, r22 += d;
        r126 -= r126 >= 126 ? 126 : 0;
        r22 -= r22 >= 22 ? 22 : 0;
      } else {
        r126 = f % 126, r22 = f % 22;
      }
      h126[r126] += s;
      h22[r22] += s;
    }
    fold<126, 14>(h126, pairs[14]);
    fold<126, 21>(h126, pairs[21]);
    std::copy(h22, h22 + 22, pairs[22]);
    return true;
  };
  // The strength of the channels on the given phases of period p, each
  // channel at its better lag.
  // A lag costs a hair: of two phases that fit alike, the one that puts
  // the onsets on their rows as they are wins.
  // (The channels side by side: each one's term as it is alone, the terms
  // then added up channel by channel.)
  lanes penalty, cheap, zero, minusone;
  for (int c = 0; c < 4; ++c) penalty[c] = 1e-6 * chantotal[c];
  splat(zero, 0.0);
  splat(minusone, -1.0);
  pick(cheap, penalty, zero, zero, penalty);  // std::min(penalty, 0.0)
  auto fit = [&](int p, int ph) YMSCORE_INLINE {
    const int after = ph + 1 == p ? 0 : ph + 1, before = ph == 0 ? p - 1 : ph - 1;
    lanes on, late, early, best, cost;
    load(on, hist[p][ph]);
    load(late, hist[p][after]);
    load(early, hist[p][before]);
    // Lags 0, 1 and -1 in turn, the first of equals kept.
    pick(best, on, minusone, on, minusone);
    pick(cost, late, best, penalty, zero);
    pick(best, late, best, late, best);
    pick(cost, early, best, penalty, cost);
    pick(best, early, best, early, best);
    return addup(best - cost);
  };
  // The lags that fit chose.
  auto lagsof = [&](int p, int ph, lags lag) {
    const int after = ph + 1 == p ? 0 : ph + 1, before = ph == 0 ? p - 1 : ph - 1;
    for (int c = 0; c < 4; ++c) {
      double best = hist[p][ph][c] > -1 ? hist[p][ph][c] : -1;
      int32_t l = 0;
      if (hist[p][after][c] > best) best = hist[p][after][c], l = 1;
      if (hist[p][before][c] > best) l = -1;
      lag[c] = l;
    }
  };
  // Straight rows: the share on the best phase, less the share chance
  // gives.
  double bestscore = -1, bestshare = 0;
  int32_t row = 0, rowphase = 0;
  lags rowlag = {0, 0, 0, 0};
  int32_t slack = 0;
  // No phase of a period fits better than each channel's largest bin of
  // it: a period whose largest bins together can't beat the best so far is
  // passed over (its sums are bounded term by term).
  alignas(32) double largest[maxrow + 1][4];
  for (int r = minrow; r <= maxrow; ++r) {
    lanes most, bin;
    load(most, hist[r][0]);
    for (int q = 1; q < r; ++q) load(bin, hist[r][q]), pick(most, bin, most, bin, most);
    store(largest[r], most);
  }
  for (int r = minrow; r <= maxrow; ++r) {
    lanes most, bound;
    load(most, largest[r]);
    pick(bound, minusone, most, minusone, most);  // std::max(most, -1.0)
    if (addup(bound - cheap) / total - 1.0 / r <= bestscore + 1e-9) continue;
    for (int ph = 0; ph < r; ++ph) {
      const double share = fit(r, ph) / total, score = share - 1.0 / r;
      if (score > bestscore + 1e-9) {
        bestscore = score, bestshare = share, row = r, rowphase = ph, slack = 0;
        lagsof(r, ph, rowlag);
      }
    }
  }
  // Players whose timing wavers by a frame either way: an onset counts on
  // a row within a frame of it, against the larger share chance gives.
  for (int r = 4; r <= maxrow; ++r) {
    lanes most;
    load(most, largest[r]);
    if (addup(most + most * (1 + 1e-6) + most) / total - 3.0 / r <= bestscore + 1e-9) continue;
    for (int ph = 0; ph < r; ++ph) {
      // The row itself a hair more, so that the window centres on it.
      const int after = ph + 1 == r ? 0 : ph + 1, before = ph == 0 ? r - 1 : ph - 1;
      lanes early, on, late;
      load(early, hist[r][before]);
      load(on, hist[r][ph]);
      load(late, hist[r][after]);
      const double near = addup(early + on * (1 + 1e-6) + late);
      const double share = near / total, score = share - 3.0 / r;
      if (score > bestscore + 1e-9) {
        bestscore = score, bestshare = share, row = r, rowphase = ph, slack = 1;
        std::fill(rowlag, rowlag + 4, 0);
      }
    }
  }
  // A shuffle: rows of long then short frames, together a pair. Searched
  // over all channels together (no lags: a shuffle is rare, the search
  // wide), and only where straight rows leave room for it.
  double swingscore = -1, swingshare = 0;
  int32_t pair = 0, swing = 0, pairphase = 0;
  lags pairlag = {0, 0, 0, 0};
  // (Unless a pair can score 0.1 above the rows, no shuffle is found.)
  if (bestshare < 0.9 && pairhist(bestscore + 0.1)) {
    for (int p = 2 * minrow + 1; p <= maxpair; ++p) {
      const double *const h = pairs[p];
      // No pair of phases of this period can beat the best so far: its two
      // largest bins together bound them all.
      if (toptwo(p) / total - 2.0 / p <= swingscore + 1e-9) continue;
      const double chance = 2.0 / p;
      // (The bins twice over, so that ph + lng needs no wrapping; four
      // phases at a time, read one by one only where one of them beats the
      // best so far, which only rises.)
      double twice[2 * maxpair];
      std::copy(h, h + p, twice);
      std::copy(h, h + p, twice + p);
      auto one = [&](int lng, int ph) YMSCORE_INLINE {
        const double share = (twice[ph] + twice[ph + lng]) / total, score = share - chance;
        if (score > swingscore + 1e-9) swingscore = score, swingshare = share, pair = p, swing = lng, pairphase = ph;
      };
      for (int lng = p / 2 + 1; lng <= p - minrow; ++lng) {
        int ph = 0;
        for (; ph + 4 <= p; ph += 4) {
          lanes first, second, score, beaten;
          load(first, twice + ph);
          load(second, twice + ph + lng);
          score = (first + second) / total - chance;
          splat(beaten, swingscore + 1e-9);
          if (anyabove(score, beaten))
            for (int i = 0; i < 4; ++i) one(lng, ph + i);
        }
        for (; ph < p; ++ph) one(lng, ph);
      }
    }
  }
  const bool shuffle = swingscore > bestscore + 0.1 && swingshare >= 0.7;
  const int32_t *lg = shuffle ? pairlag : rowlag;
  const int32_t sl = shuffle ? 0 : slack;
  a.share = shuffle ? swingshare : bestshare;
  // Free rhythm: no grid holds much more than chance. Rows of many frames
  // that carry a sparse melody may hold less than 60 % of the strength,
  // but three times and more what chance gives them is a grid too.
  const bool sparse = !shuffle && slack == 0 && bestscore >= 0.35 && bestshare * row >= 3;
  // Given the period the onsets repeat clearly (period), a grid that
  // holds twice what chance gives, a whole number of whose rows make that
  // period within a frame, is the song's too: its notes in between are
  // runs and ornaments that keep no rows.
  const bool repeating = period > 0 && !shuffle && slack == 0 && count >= 64 && bestscore >= 0.2 &&
                         bestshare * row >= 2 && mod(period + 1, row) <= 2;
  if (forcedbeat <= 0 && !sparse && !repeating && (a.share < 0.6 || (shuffle ? swingscore : bestscore) < 0.3))
    return a;

  // The strength on a phase of a period: from a histogram of the frames
  // modulo the period, made once for each period asked (the few a beat and
  // a bar need), or counted onset by onset for a period too long for one.
  constexpr int32_t longest = 1024, kept = 6;
  double cache[kept][longest];
  int32_t cached[kept] = {0, 0, 0, 0, 0, 0};
  int used = 0;
  // Each channel's lag as a residue of the period, for frames from 0 on.
  const bool fromzero = o[0].frame >= 0 && o[count - 1].frame <= INT32_MAX - 2 * longest;
  auto offsets = [&](int32_t period, uint32_t *offset) {
    for (int c = 0; c < 4; ++c) offset[c] = uint32_t(mod(-lg[c], period));
  };
  // A slot of the cache for a period not in it.
  auto slot = [&](int32_t period) {
    int c = used;
    if (used == kept) c = used - 1;  // the last slot is reused
    else ++used;
    cached[c] = period;
    std::fill(cache[c], cache[c] + period, 0.0);
    return c;
  };
  auto fill = [&](int c) YMSCORE_INLINE {
    const int32_t period = cached[c];
    if (fromzero) {
      uint32_t offset[4];
      offsets(period, offset);
      const uint32_t up = uint32_t(period);
      for (std::size_t k = 0; k < count; ++k) cache[c][(uint32_t(o[k].frame) + offset[o[k].channel & 3]) % up] += st[k];
    } else {
      for (std::size_t k = 0; k < count; ++k) cache[c][mod(at(o[k], lg), period)] += st[k];
    }
  };
  auto find = [&](int32_t period) {
    int c = 0;
    while (c < used && cached[c] != period) ++c;
    return c;
  };
  auto strengthon = [&](int32_t period, int32_t phase) YMSCORE_INLINE {
    if (period > longest) return onphase(o, st, count, lg, sl, period, phase);
    int c = find(period);
    if (c == used) fill(c = slot(period));
    double sum = 0;
    for (int32_t d = -sl; d <= sl; ++d) sum += cache[c][mod(phase + d, period)];
    return sum;
  };
  // Two (or four) periods the finder will ask for, counted in one pass
  // where all are new and the cache has a free slot for each.
  auto fresh = [&](const int32_t *p, int n) {
    if (!fromzero || used + n > kept) return false;
    for (int i = 0; i < n; ++i) {
      if (p[i] > longest || find(p[i]) < used) return false;
      for (int j = 0; j < i; ++j)
        if (p[j] == p[i]) return false;
    }
    return true;
  };
  // Periods counted together from one histogram modulo a common multiple
  // of theirs (its residue stepped along the frames, each channel's lag a
  // shift of the bins it adds to), folded onto each: where that multiple
  // is short enough for the onsets to pay for folding it, and the lags are
  // a frame at most. Each period's bins are then sums of the multiple's
  // (folded from a longer period's where one holds it).
  constexpr int32_t widest = 2048;
  double wide[widest + 2];
  uint16_t stepped[widest + maxstep];
  // The onsets' strengths into the bins (out of line, its few values held
  // in registers): each onset's residue stepped on from the one before
  // it's, and with no lags one row of bins for every channel.
  auto addstepped = [](const onset *o, const double *st, std::size_t count, uint32_t m, const uint16_t *stepped,
                       double *const *bins, bool lagless) __attribute__((noinline)) {
    std::size_t r = uint32_t(o[0].frame) % m;
    bins[o[0].channel & 3][r] += st[0];
    auto next = [&](std::size_t k) YMSCORE_INLINE {
      const uint32_t f = uint32_t(o[k].frame), d = f - uint32_t(o[k - 1].frame);
      r = d <= uint32_t(maxstep) ? stepped[r + d] : f % m;
      return r;
    };
    // (Two a turn, in their order.)
    std::size_t k = 1;
    if (lagless) {
      double *const b = bins[0];
      for (; k + 1 < count; k += 2) {
        b[next(k)] += st[k];
        b[next(k + 1)] += st[k + 1];
      }
      if (k < count) b[next(k)] += st[k];
    } else {
      for (; k + 1 < count; k += 2) {
        bins[o[k].channel & 3][next(k)] += st[k];
        bins[o[k + 1].channel & 3][next(k + 1)] += st[k + 1];
      }
      if (k < count) bins[o[k].channel & 3][next(k)] += st[k];
    }
  };
  auto together = [&](const int32_t *p, const int *c, int n) YMSCORE_INLINE {
    int64_t multiple = 1;
    for (int i = 0; i < n; ++i) multiple = multiple / std::gcd<int64_t>(multiple, p[i]) * p[i];
    if (multiple > widest || multiple > 4 * int64_t(count)) return false;
    for (int ch = 0; ch < 4; ++ch)
      if (lg[ch] < -1 || lg[ch] > 1) return false;
    const uint32_t m = uint32_t(multiple);
    // Bin 1 + i for residue i; bin 0 for a frame before residue 0, bin
    // m + 1 for one past the last.
    std::fill(wide, wide + m + 2, 0.0);
    double *bins[4];
    for (int ch = 0; ch < 4; ++ch) bins[ch] = wide + 1 - lg[ch];
    // The residue d frames on from r: stepped[r + d] (as onward for the
    // rows).
    for (uint32_t i = 0; i < m; ++i) stepped[i] = uint16_t(i);
    for (uint32_t i = 0; i < uint32_t(maxstep); ++i) stepped[m + i] = uint16_t(i % m);
    addstepped(o, st, count, m, stepped, bins, (lg[0] | lg[1] | lg[2] | lg[3]) == 0);
    wide[m] += wide[0];
    wide[1] += wide[m + 1];
    // The longest periods first, so that a shorter one that divides one
    // folds from it.
    int order[4];
    for (int i = 0; i < n; ++i) order[i] = i;
    std::sort(order, order + n, [&](int x, int y) { return p[x] > p[y]; });
    for (int i = 0; i < n; ++i) {
      const int32_t q = p[order[i]];
      const double *from = wide + 1;
      int32_t length = int32_t(m);
      for (int j = 0; j < i; ++j)
        if (p[order[j]] % q == 0 && p[order[j]] < length) from = cache[c[order[j]]], length = p[order[j]];
      double *const to = cache[c[order[i]]];
      // (Four bins at a time, each summed in its lane in the order of the
      // blocks, as adding each block to the first in turn.)
      typedef double lanes __attribute__((vector_size(4 * sizeof(double))));
      int32_t x = 0;
      for (; x + 4 <= q; x += 4) {
        lanes sum, next;
        std::memcpy(&sum, from + x, sizeof sum);
        for (int32_t b = q; b < length; b += q) {
          std::memcpy(&next, from + b + x, sizeof next);
          sum += next;
        }
        std::memcpy(to + x, &sum, sizeof sum);
      }
      for (; x < q; ++x) {
        double sum = from[x];
        for (int32_t b = q; b < length; b += q) sum += from[b + x];
        to[x] = sum;
      }
    }
    return true;
  };
  auto prepare = [&](int32_t p1, int32_t p2) YMSCORE_INLINE {
    const int32_t p[2] = {p1, p2};
    if (!fresh(p, 2)) return;
    const int c1 = slot(p1), c2 = slot(p2);
    const int cs[2] = {c1, c2};
    if (together(p, cs, 2)) return;
    uint32_t off1[4], off2[4];
    offsets(p1, off1);
    offsets(p2, off2);
    const uint32_t up1 = uint32_t(p1), up2 = uint32_t(p2);
    for (std::size_t k = 0; k < count; ++k) {
      const uint32_t f = uint32_t(o[k].frame);
      const int ch = o[k].channel & 3;
      const double s = st[k];
      cache[c1][(f + off1[ch]) % up1] += s;
      cache[c2][(f + off2[ch]) % up2] += s;
    }
  };
  auto prepare4 = [&](const int32_t p[4]) YMSCORE_INLINE {
    if (!fresh(p, 4)) return;
    int c[4];
    uint32_t off[4][4], up[4];
    for (int i = 0; i < 4; ++i) c[i] = slot(p[i]), offsets(p[i], off[i]), up[i] = uint32_t(p[i]);
    if (together(p, c, 4)) return;
    for (std::size_t k = 0; k < count; ++k) {
      const uint32_t f = uint32_t(o[k].frame);
      const int ch = o[k].channel & 3;
      const double s = st[k];
      cache[c[0]][(f + off[0][ch]) % up[0]] += s;
      cache[c[1]][(f + off[1][ch]) % up[1]] += s;
      cache[c[2]][(f + off[2][ch]) % up[2]] += s;
      cache[c[3]][(f + off[3][ch]) % up[3]] += s;
    }
  };
  // The strengths on the phases base + j step of a period (0 <= j < steps,
  // j step below the period), each given in turn to visit(j, strength).
  // A period too long for a histogram is read in one pass over the onsets
  // for each block of phases the cache's room holds (the cache is emptied
  // for it), each onset adding to the phases within the slack of it: a
  // forced beat or bar of any length costs a few passes, not one a phase.
  // The sums are those strengthon gives, added in the same order.
  auto phases = [&](int32_t period, int32_t base, int32_t step, int32_t steps, auto &&visit) YMSCORE_INLINE {
    if (period <= longest) {
      for (int32_t j = 0; j < steps; ++j) visit(j, strengthon(period, base + j * step));
      return;
    }
    constexpr int32_t block = kept * longest;
    double *const sums = cache[0];
    used = 0;
    for (int32_t j0 = 0; j0 < steps; j0 += block) {
      const int32_t j1 = std::min(steps, j0 + block);
      const int64_t low = int64_t(j0) * step, high = int64_t(j1) * step;  // the block's phases
      std::fill(sums, sums + (j1 - j0), 0.0);
      for (std::size_t k = 0; k < count; ++k) {
        const int32_t x = mod(at(o[k], lg) - base, period);
        for (int32_t d = -sl; d <= sl; ++d) {
          int32_t y = x + d;  // modulo the period, which is longer than the slack
          if (y < 0) y += period;
          if (y >= period) y -= period;
          if (y < low || y >= high || y % step != 0) continue;
          sums[y / step - j0] += st[k];
        }
      }
      for (int32_t j = j0; j < j1; ++j) visit(j, sums[j - j0]);
    }
  };

  // At a frame rate above 50 a row of the music spans more frames than the
  // rows searched: a row of two to seven times the frames found is the
  // song's where its grid holds nearly all their strength.
  if (!shuffle && forcedbeat <= 0 && rate > 60) {
    // (A beat of eight rows stays a 16-bit division.)
    const int32_t limit = int32_t(std::min(maxrow * rate / 50, 4095.0));
    for (bool grown = true; grown;) {
      grown = false;
      const double base = strengthon(row, rowphase);
      for (int32_t times = 2; times <= 7 && !grown; ++times) {
        if (times * row > limit) break;
        for (int32_t j = 0; j < times && !grown; ++j)
          if (strengthon(times * row, rowphase + j * row) >= 0.9 * base) {
            rowphase = mod(rowphase + j * row, times * row);
            row *= times;
            grown = true;
          }
      }
    }
  }

  // The beat and the phase of its onsets: the rows' phase on which most
  // strength falls.
  int32_t beat = 0, rows = 0, beatphase = 0;
  if (forcedbeat > 0) {
    beat = forcedbeat;
    rows = 0;
    for (int k = 8; k >= 1; --k)  // the rows as found, when they divide the beat
      if (!shuffle && beat % k == 0 && beat / k == row) rows = k;
    if (rows == 0) rows = beat % 4 == 0 ? 4 : beat % 3 == 0 ? 3 : beat % 2 == 0 ? 2 : 1;
  } else if (shuffle) {
    const int32_t ms[3] = {2, 1, 4};
    int32_t m = 2;
    double bestdist = 1e9;
    for (int32_t mm : ms) {
      const double dist = std::fabs(std::log2(60.0 * rate / double(mm * pair) / 120.0));
      if (dist < bestdist) bestdist = dist, m = mm;
    }
    beat = m * pair;
    rows = 2 * m;
  } else {
    // Threes where beats of three rows carry clearly more of the strength
    // than beats of four.
    auto contrast = [&](int32_t k) YMSCORE_INLINE {
      double best = 0;
      for (int32_t j = 0; j < k; ++j) best = std::max(best, strengthon(k * row, rowphase + j * row));
      return best * k / std::max(bestshare * total, 1e-9);
    };
    // The beat's and the bar's periods too, as they are where the rows
    // make no threes (mostly): one pass for the four.
    if (!beatonly) {
      const int32_t guess = rowsforbeat(row, rate, false) * row;
      const int32_t four[4] = {3 * row, 4 * row, 3 * guess, 4 * guess};
      prepare4(four);
    }
    prepare(3 * row, 4 * row);
    const double c3 = contrast(3), c4 = contrast(4);
    const bool threes = c3 > 1.25 * c4 && c3 > 1.2;
    rows = rowsforbeat(row, rate, threes);
    beat = rows * row;
  }
  // Asked for the beat alone, the finder stops here: the meter and the bar
  // lines are not looked for.
  if (beatonly) {
    a.found = true;
    a.row = shuffle ? 0 : row;
    a.pair = shuffle ? pair : 0;
    a.swing = shuffle ? swing : 0;
    a.beat = beat;
    a.rows = rows;
    return a;
  }
  if (beat > 0) {
    const int32_t step = shuffle ? pair : (forcedbeat > 0 ? 1 : row);
    const int32_t base = shuffle ? pairphase : (forcedbeat > 0 ? 0 : rowphase);
    double best = -1;
    phases(beat, base, step, (beat + step - 1) / step, [&](int32_t j, double s) {
      if (s > best + 1e-9) best = s, beatphase = mod(base + j * step, beat);
    });
  }
  // The meter: three where bars of three beats are accented or repeat
  // clearly more than bars of four.
  auto accent = [&](int32_t m, int32_t *phase) YMSCORE_INLINE {
    double best = -1, all = 0;
    phases(m * beat, beatphase, beat, m, [&](int32_t d, double s) {
      all += s;
      if (s > best + 1e-9) best = s, *phase = mod(beatphase + d * beat, m * beat);
    });
    return all > 0 ? best * m / all : 1.0;
  };
  int32_t bar3 = 0, bar4 = 0;
  prepare(3 * beat, 4 * beat);
  const double c3 = accent(3, &bar3), c4 = accent(4, &bar4);
  int32_t meter = forcedmeter;
  if (meter <= 0) {
    double rep[4];
    barrepeats(o, st, count, beat, room, rep);
    const double r3 = rep[0] + rep[1], r4 = rep[2] + rep[3];
    const double s3 = std::log(c3) + r3, s4 = std::log(c4) + r4;
    meter = s3 > s4 + 0.15 ? 3 : 4;
  }
  // The downbeat: the most accented beat of the bar, the song's first
  // onset's beat a little favoured (songs mostly start on a bar line).
  const int32_t bar = meter * beat;
  int32_t downbeat = 0;
  {
    const int32_t first = o[0].frame;
    double best = -1;
    phases(bar, beatphase, beat, meter, [&](int32_t d, double s) {
      const int32_t ph = mod(beatphase + d * beat, bar);
      // The first onset within a row of this bar line, before it or after
      // (a player's channels may come a frame early or late).
      if (std::abs(mod(first - ph + beat / 2, beat) - beat / 2) <= std::max(1, beat / 8) &&
          mod(first - ph + beat / 2, bar) < beat)
        s *= 1.15;
      if (s > best + 1e-9) best = s, downbeat = ph;
    });
  }
  a.found = true;
  a.row = shuffle ? 0 : row;
  a.pair = shuffle ? pair : 0;
  a.swing = shuffle ? swing : 0;
  a.beat = beat;
  a.rows = rows;
  a.meter = meter;
  a.bar = downbeat;
  std::copy(lg, lg + 4, a.lag);
  a.slack = sl;
  return a;
}

// Whether an onset falls on a row of a.
bool onrows(const analysis &a, const onset &o) {
  const int32_t f = at(o, a.lag) - a.bar + a.slack;
  if (a.pair > 0) {
    const int32_t p = mod(f, a.pair);
    return p == 0 || p == a.swing;
  }
  if (a.row > 0) return mod(f, a.row) <= 2 * a.slack;
  return mod(f, std::max(1, a.beat / std::max(1, a.rows))) <= 2 * a.slack;
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(YMSCORE_NO_AVX2)
// Two words of each of four onsets: pick names word x and word y of an
// onset as (x, x + 4, y, y + 4) twice; first gets word x of the four, second
// word y.
__attribute__((target("avx2"))) inline void fourwords(const onset *o, __m256i pick, __m128i *first, __m128i *second) {
  static_assert(sizeof(onset) == 16, "an onset's four words");
  const __m128i a = _mm256_castsi256_si128(
                    _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(o)), pick)),
                b = _mm256_castsi256_si128(
                    _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(o + 2)), pick));
  *first = _mm_unpacklo_epi64(a, b);
  *second = _mm_unpackhi_epi64(a, b);
}

// The strength of the onsets and of those on the rows, into all and on,
// four onsets at a time where the processor has 256-bit vectors: each
// one's frame and offset (below 2^31) modulo the period from a division of
// doubles (exact: a residue of 1 or more puts the quotient a period's
// fraction from a whole number, far more than its rounding), the sums still
// made onset by onset. The onsets it leaves (the last few; all of them
// where a frame and offset reach 2^31): how many it read.
template <bool pair>
__attribute__((target("avx2"))) std::size_t onrowsfour(const onset *o, const double *st, std::size_t count,
                                                       const uint32_t offset[4], uint32_t period, uint32_t within,
                                                       uint32_t swing, double *all, double *on) {
  static_assert(sizeof(onset) == 16, "an onset's four words");
  const __m256i pick = _mm256_setr_epi32(0, 4, 3, 7, 0, 4, 3, 7);  // two onsets' frames, then keys and channels
  const __m128 offsets = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(offset)));
  const __m256d by = _mm256_set1_pd(double(period));
  const __m128i up = _mm_set1_epi32(int32_t(period)), most = _mm_set1_epi32(int32_t(within)),
                zero = _mm_setzero_si128(), longrow = _mm_set1_epi32(int32_t(swing));
  double sa = *all, so = *on;
  __m128i high = zero;  // the frames and offsets or'ed: a top bit, and the sums are made again one by one
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    __m128i frame, keys;
    fourwords(o + k, pick, &frame, &keys);
    // (The offset's lane from the channel's two bits, as the permute reads
    // them.)
    const __m128i x = _mm_add_epi32(frame, _mm_castps_si128(_mm_permutevar_ps(offsets, _mm_srli_epi32(keys, 16))));
    high = _mm_or_si128(high, x);
    const __m128i q = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_div_pd(_mm256_cvtepi32_pd(x), by)));
    const __m128i r = _mm_sub_epi32(x, _mm_mullo_epi32(q, up));
    const __m256d s = _mm256_loadu_pd(st + k);
    __m256d held;
    if (pair) {
      const __m128i hit = _mm_or_si128(_mm_cmpeq_epi32(r, zero), _mm_cmpeq_epi32(r, longrow));
      held = _mm256_and_pd(s, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(hit)));
    } else {
      held = _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpgt_epi32(r, most))), s);
    }
    alignas(32) double h[4];
    _mm256_store_pd(h, held);
    sa += st[k], sa += st[k + 1], sa += st[k + 2], sa += st[k + 3];
    so += h[0], so += h[1], so += h[2], so += h[3];
  }
  if (_mm_movemask_ps(_mm_castsi128_ps(high)) != 0) return 0;
  *all = sa, *on = so;
  return k;
}
#endif

// Whether the onsets fall mostly on a's rows, and rows of a's length fit
// them best (straight rows a frame or more apart, as they are).
bool keepsrows(const analysis &a, const onset *o, const double *st, std::size_t count) {
  if (!a.found || count < 8) return true;
  double all = 0, on = 0;
  // As onrows tells it: frames from 0 on are read modulo the rows' period
  // with each channel's offset made a residue once.
  const uint32_t period = uint32_t(a.pair > 0 ? a.pair : a.row > 0 ? a.row : std::max(1, a.beat / std::max(1, a.rows)));
  const uint32_t within = uint32_t(2 * a.slack), swing = uint32_t(a.pair > 0 ? a.swing : 0);
  uint32_t offset[4];
  for (int c = 0; c < 4; ++c) offset[c] = uint32_t(mod(a.slack - a.bar - a.lag[c], int32_t(period)));
  if (o[0].frame >= 0 && o[count - 1].frame <= INT32_MAX - int32_t(period)) {
    std::size_t k = 0;
#if defined(__GNUC__) && defined(__x86_64__) && !defined(YMSCORE_NO_AVX2)
    if (__builtin_cpu_supports("avx2"))
      k = a.pair > 0 ? onrowsfour<true>(o, st, count, offset, period, within, swing, &all, &on)
                     : onrowsfour<false>(o, st, count, offset, period, within, swing, &all, &on);
#endif
    for (; k < count; ++k) {
      all += st[k];
      const uint32_t r = (uint32_t(o[k].frame) + offset[o[k].channel & 3]) % period;
      if (a.pair > 0 ? r == 0 || r == swing : r <= within) on += st[k];
    }
  } else {
    for (std::size_t k = 0; k < count; ++k) {
      all += st[k];
      if (onrows(a, o[k])) on += st[k];
    }
  }
  if (on < 0.75 * all) return false;
  if (a.row == 0 || a.slack > 0) return true;
  double hist[maxrow + 1][maxrow];
  rowhistogram(o, st, count, hist);
  int best = 0;
  double bestscore = -1;
  for (int r = minrow; r <= maxrow; ++r) {
    // The scores rise with the strength: no phase of a period whose
    // largest bin can't beat the best so far does.
    if (*std::max_element(hist[r], hist[r] + r) / all - 1.0 / r <= bestscore + 1e-9) continue;
    for (int ph = 0; ph < r; ++ph) {
      const double score = hist[r][ph] / all - 1.0 / r;
      if (score > bestscore + 1e-9) bestscore = score, best = r;
    }
  }
  return best == a.row;
}

// The first onset at or after frame.
std::size_t firstfrom(const onset *o, std::size_t count, int32_t frame) {
  return std::size_t(std::lower_bound(o, o + count, frame, [](const onset &x, int32_t f) { return x.frame < f; }) - o);
}

beatsection sectionof(const analysis &a, int32_t frame) {
  beatsection s;
  s.frame = frame;
  s.beat = a.beat;
  s.rows = a.rows;
  s.swing = a.swing;
  s.meter = a.meter;
  return s;
}

// A first bar of downbeat frames, when it is a whole number of sixteenths
// (its signature in quarters, eighths or sixteenths, as few as can say
// it); else the nearest of whole sixteenths within two frames (the bar
// lines a frame or two off, no note moved); else none, the bars counted
// from frame 0.
int32_t pickupof(int32_t downbeat, int32_t beat, int32_t bar) {
  int num, pow;
  if (downbeat == 0 || (barsignature(downbeat, beat, &num, &pow) && pow <= 4)) return downbeat;
  // Moved, it takes whole sixteenths.
  for (int32_t d = 1; d <= 2; ++d)
    for (int32_t sign = -1; sign <= 1; sign += 2) {
      const int32_t at = mod(downbeat + sign * d, bar);
      if (at == 0) return 0;
      if (barsignature(at, beat, &num, &pow) && pow <= 4) return at;
    }
  return 0;
}

}  // namespace

bool barsignature(int32_t frames, int32_t beat, int *numerator, int *power) {
  // frames / beat quarters = j / 2^p wholes: j = frames 2^p / (4 beat).
  if (frames <= 0 || beat <= 0) return false;
  for (int p = 0; p <= 5; ++p) {  // down to 32nds: shorter bars would read as noise
    const int64_t top = int64_t(frames) << p;
    if (top % (4 * int64_t(beat)) == 0 && top / (4 * int64_t(beat)) <= 255) {
      *numerator = int(top / (4 * int64_t(beat)));
      *power = p;
      if (p < 2) {  // written over a quarter note, as a musician counts
        *numerator <<= (2 - p);
        *power = 2;
        if (*numerator > 255) return false;
      }
      return true;
    }
  }
  return false;
}

namespace {

// The first bar line of a first bar of downbeat frames, as a signature can
// say it (pickupof), within the n frames played; 0 (the bars counted from
// frame 0) where it would fall at or after the end.
int32_t firstline(int32_t downbeat, int32_t beat, int32_t bar, int32_t n) {
  const int32_t line = pickupof(downbeat, beat, bar);
  return line < n ? line : 0;
}

// The beat found for the whole song of n frames as one section.
beatfound wholesong(analysis a, int32_t beat, int32_t meter, int32_t n) {
  beatfound f;
  if (!a.found) {
    if (beat <= 0) return f;
    a.found = true;  // a forced beat with no onsets to place it: bars from frame 0
    a.beat = beat;
    a.rows = beat % 4 == 0 ? 4 : beat % 3 == 0 ? 3 : beat % 2 == 0 ? 2 : 1;
    a.meter = meter > 0 ? meter : 4;
    a.bar = 0;
  }
  f.found = true;
  f.count = 1;
  f.section[0] = sectionof(a, 0);
  // A first bar of downbeat frames, when a signature can say so and it ends
  // within the play; otherwise the bars count from frame 0 (no note moves;
  // the bar lines fall wrong).
  f.pickup = f.downbeat = firstline(mod(a.bar, a.beat * a.meter), a.beat, a.beat * a.meter, n);
  return f;
}

}  // namespace

void onsetstrengths(const onset *o, std::size_t count, double *st) {
  std::size_t k = 0;
#if defined(__GNUC__) && defined(__x86_64__) && !defined(YMSCORE_NO_AVX2)
  // Four onsets at a time where the processor has 256-bit vectors and
  // gathers: the same products.
  auto four = [](const onset *o, std::size_t count, double *st) __attribute__((target("avx2"))) {
    static_assert(sizeof(onset) == 16, "an onset's four words");
    const __m256i pick = _mm256_setr_epi32(1, 5, 2, 6, 1, 5, 2, 6);  // two onsets' lengths, then weights
    const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
      __m128i lengths, weights;
      fourwords(o + k, pick, &lengths, &weights);
      const __m128i length = _mm_min_epi32(_mm_max_epi32(lengths, _mm_set1_epi32(1)), _mm_set1_epi32(64));
      _mm256_storeu_pd(st + k, _mm256_mul_pd(_mm256_cvtepi32_pd(weights),
                                             _mm256_mask_i32gather_pd(_mm256_setzero_pd(), root.v, length, every, 8)));
    }
    return k;
  };
  if (__builtin_cpu_supports("avx2")) k = four(o, count, st);
#endif
  for (; k < count; ++k) st[k] = strength(o[k]);
}

beatfound forcebeat(const onset *o, const double *st, std::size_t count, int32_t n, uint32_t rate, int32_t beat,
                    int32_t meter, unsigned char *room) {
  return wholesong(analyse(o, st, count, rate == 0 ? 50 : rate, beat, meter, room), beat, meter, n);
}

namespace {

// The beat of rows that are not whole frames (findfracrows): the onsets on
// the rows become a song of rows of four frames at the rate that keeps the
// rows' length in time, whose beat, meter and bar lines are found as any
// song's; then back in ticks of a rows-th of a frame, where a row is a
// cycle of ticks, where they hold more than over of the onsets' strength.
// The frames before the first bar line take a whole
// number of sixteenths (or eighths) when the file starts less than one of
// them early: no note moves against another.
//
// Its lists and the search's tables lie in the room after the tables of
// repeats (finderroom bytes); without room, they are the only memory the
// finder takes outside the context, and without that, no such beat.
constexpr std::size_t fracheld = 2048;  // onsets on the rows analysed at most
static_assert(fracheld * (sizeof(onset) + sizeof(double)) <= fracrowsroom * sizeof(double) &&
                  repeatroom % alignof(double) == 0 && alignof(double) % alignof(onset) == 0,
              "the lists fit where the search's tables were");
// n values of T made in the room at at (aligned for them).
template <class T>
T *madein(unsigned char *at, std::size_t n) {
  T *const first = reinterpret_cast<T *>(at);
  for (std::size_t k = 0; k < n; ++k) new (first + k) T;
  return first;
}
beatfound fractionalbeat(const onset *o, const double *st, std::size_t count, int32_t n, double hz, double over,
                         unsigned char *room, int32_t period = 0) try {
  beatfound f;
  fracrows g;
  double *const scratch = room != nullptr ? madein<double>(room + repeatroom, fracrowsroom) : nullptr;
  if (!findfracrows(o, st, count, &g, period, scratch) || g.share <= over) return f;
  const int64_t cycle = g.cycle, parts = g.rows;
  const int64_t first = g.phase - cycle;  // a line at or before frame 0
  // The onsets on the rows, in the room (the search done) or in lists of
  // their own.
  std::vector<onset> ownv;
  std::vector<double> ownvs;
  onset *v;
  double *vs;
  if (room != nullptr) {
    vs = madein<double>(room + repeatroom, fracheld);
    v = madein<onset>(room + repeatroom + fracheld * sizeof(double), fracheld);
  } else {
    ownv.resize(std::min(count, fracheld));
    ownvs.resize(std::min(count, fracheld));
    v = ownv.data();
    vs = ownvs.data();
  }
  std::size_t held = 0;
  for (std::size_t k = 0; k < count && held < fracheld; ++k) {
    const int64_t u = (int64_t(o[k].frame) - g.lag[o[k].channel & 3]) * parts - first;
    if (u < 0 || u % cycle >= parts) continue;
    onset x = o[k];
    x.frame = int32_t(4 * (u / cycle));
    v[held] = x;
    vs[held++] = st[k];
  }
  // A channel's lag can put its onset a row before one gathered earlier:
  // back into the order of frames that the analysis reads them in (a few
  // steps each, the rest in order already).
  for (std::size_t k = 1; k < held; ++k) {
    const onset x = v[k];
    const double s = vs[k];
    std::size_t j = k;
    for (; j > 0 && v[j - 1].frame > x.frame; --j) v[j] = v[j - 1], vs[j] = vs[j - 1];
    v[j] = x, vs[j] = s;
  }
  const analysis a = analyse(v, vs, held, 4 * hz * double(parts) / double(cycle), 0, 0, room);
  if (!a.found || a.row <= 0 || a.row % 4 != 0 || a.bar % 4 != 0) return f;
  // The rows found may hold several of the player's (a sparse melody): a
  // beat of fewer of those where the quarter would be slower than 75 bpm,
  // of more where faster than 260.
  const int64_t span = a.row / 4;  // the player's rows in a row found
  int64_t each = a.rows * span;    // the player's rows a beat
  auto bpm = [&](int64_t r) { return 60.0 * hz * double(parts) / double(r * cycle); };
  while (each % 2 == 0 && bpm(each) < 75 && bpm(each / 2) <= 260) each /= 2;
  while (bpm(each) > 260 && bpm(2 * each) >= 75 && 2 * each * cycle <= 32767) each *= 2;
  const int32_t rows = int32_t(each % span == 0 ? each / span : each);
  const int64_t beat = each * cycle, bar = beat * a.meter;
  if (beat > 32767) return f;
  // The first bar line, on whole sixteenths (eighths, quarters) from tick
  // 0: moved to the nearest where that is two frames or less (and the
  // notes still lie nearest their rows); otherwise the song starts later,
  // by less than one of them, so that the next is the bar line.
  const int64_t line = ((first + int64_t(a.bar / 4) * cycle) % bar + bar) % bar;
  const int64_t unit = beat % 4 == 0 ? beat / 4 : beat % 2 == 0 ? beat / 2 : beat;
  const int64_t grid = beat / (rows > 4 && beat % 4 == 0 ? 4 : rows);  // the score's rows
  const int64_t before = line / unit * unit, after = before + unit;
  const int64_t move = std::min<int64_t>(2 * parts, grid / 2 - parts - 1);
  int64_t at = after;
  if (line - before <= move) at = before;
  else if (after - line <= move) at = after;
  else f.offset = int32_t(after - line);
  if (at >= bar) at -= bar;                            // the bar line at the first tick
  if (at >= int64_t(n) * parts + f.offset) at = 0;   // none within the song: the bars from tick 0
  f.found = true;
  f.count = 1;
  f.parts = int32_t(parts);
  f.downbeat = f.pickup = int32_t(at);
  f.section[0] = beatsection{0, int32_t(beat), rows, 0, a.meter};
  return f;
} catch (const std::bad_alloc &) {
  return beatfound{};
}

}  // namespace

beatfound findbeat(const onset *o, const double *st, std::size_t count, int32_t n, uint32_t rate,
                   unsigned char *room) {
  const double hz = rate == 0 ? 50 : rate;
  // The analyses made, by their onsets: the stretches, runs and sections
  // below often ask for the same onsets again.
  struct made {
    std::size_t from, count;
    bool beatonly;
    analysis a;
  };
  made memo[32];
  int memos = 0, nextmemo = 0;
  auto analysed = [&](std::size_t k0, std::size_t k1, bool beatonly = false) {
    for (int m = 0; m < memos; ++m)
      if (memo[m].from == k0 && memo[m].count == k1 - k0 && (!memo[m].beatonly || beatonly)) return memo[m].a;
    const analysis a = analyse(o + k0, st + k0, k1 - k0, hz, 0, 0, room, beatonly);
    memo[nextmemo] = made{k0, k1 - k0, beatonly, a};
    nextmemo = (nextmemo + 1) % 32;
    memos = std::max(memos, nextmemo == 0 ? 32 : nextmemo);
    return a;
  };
  // The song's beat from its first 2,048 onsets (a minute or two of
  // music): where the rest leaves it, the stretches below find it again.
  const analysis whole = analysed(0, std::min<std::size_t>(count, 2048));
  beatfound f = wholesong(whole, 0, 0, n);
  // No grid of whole frames: perhaps one of rows that are not. A grid
  // that only holds within a frame either way may be such rows too (rows
  // of 12 or 13 frames read as rows of 7 within a frame): rows that are
  // not whole frames but hold more of the strength in their one frame
  // are the song's.
  // Neither: where the onsets repeat a period clearly (their
  // autocorrelation peaks at 0.6 or more, over eight seconds of lags, or
  // 4,096 frames), its fractions may be the rows, or a grid of whole
  // frames that holds less of the strength than a song's usually does.
  if (!f.found) {
    beatfound g = fractionalbeat(o, st, count, n, hz, 0, room);
    if (g.found) return g;
    const std::size_t head = std::min<std::size_t>(count, 2048);
    int32_t lag = 0;
    const double peak = periodicity(o, st, std::min<std::size_t>(count, 1024), int32_t(std::min(8 * hz, 4096.0)), &lag);
    if (peak < 0.6) return g;
    g = fractionalbeat(o, st, count, n, hz, 0, room, lag);
    if (g.found) return g;
    return wholesong(analyse(o, st, head, hz, 0, 0, room, false, lag), 0, 0, n);
  }
  if (whole.slack > 0 && whole.share < 0.9) {
    const beatfound g = fractionalbeat(o, st, count, n, hz, whole.share + 0.05, room);
    if (g.found) return g;
  }
  // The beat of stretches of about eight seconds, one after the other: a
  // run of stretches of one beat is a candidate section.
  const int32_t window = int32_t(384 * hz / 50);
  struct run {
    int32_t from, to, beat;
  };
  run runs[maxsections * 4];
  int nruns = 0;
  std::size_t next = firstfrom(o, count, 0);  // each stretch's first onset: the one after the last's
  for (int32_t w = 0; w < n; w += window) {
    const std::size_t k0 = next, k1 = next = firstfrom(o, count, w + window);
    // A stretch whose onsets keep to the song's rows, and whose own rows
    // are the song's, has the song's beat: only the others are looked at
    // closely.
    analysis a = whole;
    if (!keepsrows(whole, o + k0, st + k0, k1 - k0)) a = analysed(k0, k1, true);
    const int32_t to = std::min(n, w + window);
    if (nruns > 0 && (!a.found || a.beat == runs[nruns - 1].beat)) {
      runs[nruns - 1].to = to;
      continue;
    }
    if (nruns == maxsections * 4) {
      runs[nruns - 1].to = to;
      continue;
    }
    runs[nruns++] = run{w, to, a.found ? a.beat : 0};
  }
  if (nruns < 2) return f;
  // A run becomes a section when it holds four bars of its own beat and its
  // onsets fall mostly off the rows of the section before; otherwise it
  // belongs to that section.
  int32_t from[maxsections], to[maxsections];
  int sections = 0;
  analysis cur;
  // A beat doubled, halved or tripled, or a bar of a whole number of the
  // old ones, is the same speed at another metrical level: the music gets
  // busier or sparser (its rows found finer or coarser), the bars it
  // repeats stay. No change, unless the onsets' own period changes with
  // it (ownperiod): then the whole music plays faster or slower, a real
  // change even where most of its notes still fall on the old rows.
  enum { other, same, faster };
  auto speedof = [&](const analysis &was, int32_t wasfrom, int32_t wasto, const analysis &now, int32_t nowfrom,
                     int32_t nowto) {
    auto related = [](int32_t x, int32_t y) {
      const int32_t big = std::max(x, y), small = std::min(x, y);
      return small > 0 && big % small == 0;
    };
    const int32_t wasbar = was.beat * was.meter, nowbar = now.beat * now.meter;
    const bool bars = related(wasbar, nowbar);
    if (!bars && !related(was.beat, now.beat)) return other;
    const int32_t a = bars ? wasbar : was.beat, b = bars ? nowbar : now.beat;
    if (a == b) return same;
    const int32_t small = std::min(a, b), big = std::max(a, b);
    auto own = [&](int32_t from, int32_t to) {
      const std::size_t k0 = firstfrom(o, count, from), k1 = firstfrom(o, count, to);
      return ownperiod(o + k0, st + k0, k1 - k0, small, big);
    };
    // Each side clearly keeps its own bar (or beat), over the two windows
    // next to the change at most, and the strongest period of its onsets
    // changes as much.
    const int32_t wasstart = std::max(wasfrom, wasto - 2 * window), nowend = std::min(nowto, nowfrom + 2 * window);
    if (own(wasstart, wasto) != a || own(nowfrom, nowend) != b) return same;
    auto dominant = [&](int32_t from, int32_t to) {
      const std::size_t k0 = firstfrom(o, count, from), k1 = firstfrom(o, count, to);
      return dominantlag(o + k0, st + k0, k1 - k0, std::min(2 * big, 1024));
    };
    const int32_t x = dominant(wasstart, wasto), y = dominant(nowfrom, nowend);
    const int32_t k = big / small;
    const bool follows = a > b ? std::abs(x - k * y) <= 2 : std::abs(y - k * x) <= 2;
    return x > 0 && y > 0 && follows ? faster : same;
  };
  for (int r = 0; r < nruns; ++r) {
    const std::size_t k0 = firstfrom(o, count, runs[r].from), k1 = firstfrom(o, count, runs[r].to);
    const analysis a = analysed(k0, k1);
    bool fresh = sections == 0;
    const int speed = fresh || !a.found ? same : speedof(cur, from[sections - 1], to[sections - 1], a, runs[r].from, runs[r].to);
    if (speed != same && sections < maxsections && runs[r].to - runs[r].from >= 4 * a.beat * a.meter) {
      double all = 0, on = 0;
      for (std::size_t k = k0; k < k1; ++k) {
        all += st[k];
        if (onrows(cur, o[k])) on += st[k];
      }
      fresh = speed == faster || (all > 0 && on < 0.6 * all);
    }
    if (fresh) {
      from[sections] = runs[r].from;
      to[sections++] = runs[r].to;
      cur = a.found || sections > 1 ? a : cur;
    } else {
      to[sections - 1] = runs[r].to;
    }
  }
  if (sections < 2) return f;
  // Each section's beat from all its onsets; the change at the first bar
  // line of the new beat after the last onset that only the old rows hold.
  analysis prev = analysed(0, firstfrom(o, count, to[0]));
  if (!prev.found) return f;
  f.section[0] = sectionof(prev, 0);
  f.downbeat = f.pickup = firstline(mod(prev.bar, prev.beat * prev.meter), prev.beat, prev.beat * prev.meter, n);
  int32_t lastline = f.downbeat;  // a bar line of the section before
  analysis kept[maxsections];      // each section's analysis
  int32_t keptfrom[maxsections], keptto[maxsections];  // and its frames
  kept[0] = prev;
  keptfrom[0] = 0, keptto[0] = to[0];
  int32_t prevfrom = 0, prevto = to[0];
  for (int s = 1; s < sections; ++s) {
    const std::size_t k0 = firstfrom(o, count, from[s]), k1 = firstfrom(o, count, to[s]);
    const analysis next = analysed(k0, k1);
    if (!next.found) continue;
    const std::size_t j0 = firstfrom(o, count, from[s] - window);
    const int32_t newbar = next.beat * next.meter;
    // The change on a bar line of the old meter, after the last onset only
    // the old rows hold: the bar before it complete. Of the old bar lines
    // just after that, one within two frames of a bar line of the new beat
    // is taken, so that the new bars fall where the music's do.
    auto place = [&](bool related) {
      int32_t oldlast = from[s] - window - 1;
      for (std::size_t k = j0; k < k1 && o[k].frame < from[s] + window; ++k)
        if (onrows(prev, o[k]) && !onrows(next, o[k])) oldlast = o[k].frame;
      const int32_t bar = prev.beat * prev.meter;
      // Rows that got finer (twice or three times as fast) hold the old
      // ones: the change at the old bar line before the first onset only
      // the new rows hold.
      if (related && oldlast == from[s] - window - 1)
        for (std::size_t k = j0; k < k1 && o[k].frame < from[s] + window; ++k)
          if (onrows(next, o[k]) && !onrows(prev, o[k])) {
            const int32_t line = o[k].frame - mod(o[k].frame - lastline, bar);
            if (line > lastline) return line;
            break;
          }
      const int32_t after = std::max(oldlast + 1, lastline + 1);
      const int32_t first = after + mod(lastline - after, bar);
      for (int32_t k = 0; k < 4; ++k) {
        const int32_t line = first + k * bar;
        if (mod(line - next.bar + 2, newbar) <= 4) return line;
      }
      return first;
    };
    int32_t changeat = -1;
    for (;;) {
      const int speed = speedof(prev, prevfrom, prevto, next, from[s], to[s]);
      if (speed == same) break;
      changeat = place(speed == faster);
      // A section holds four bars or more: one that ends sooner is no
      // change, and the new beat is weighed against the one before it.
      const int last = f.count - 1;
      if (last >= 1 && changeat - f.section[last].frame < 4 * f.section[last].beat * f.section[last].meter) {
        --f.count;
        prev = kept[last - 1];
        prevfrom = keptfrom[last - 1], prevto = keptto[last - 1];
        lastline = f.section[last - 1].frame == 0 ? f.downbeat : f.section[last - 1].frame;
        changeat = -1;
        continue;
      }
      break;
    }
    if (changeat < 0) continue;
    // A change holds four bars of the new beat or more.
    if (changeat >= to[s] || changeat >= n || std::min(to[s], n) - changeat < 4 * newbar) continue;
    // A first section of less than four bars is an opening at the new beat:
    // the song starts at it.
    if (f.count == 1 && changeat < 4 * prev.beat * prev.meter) {
      f.section[0] = sectionof(next, 0);
      f.downbeat = f.pickup = firstline(mod(next.bar, newbar), next.beat, newbar, n);
      kept[0] = prev = next;
      keptfrom[0] = prevfrom = from[s], keptto[0] = prevto = to[s];
      lastline = f.downbeat;
      continue;
    }
    kept[f.count] = next;
    keptfrom[f.count] = prevfrom = from[s], keptto[f.count] = prevto = to[s];
    f.section[f.count++] = sectionof(next, changeat);
    prev = next;
    lastline = changeat;
  }
  return f;
}

beatfound findbeat(const onset *o, std::size_t count, int32_t n, uint32_t rate) {
  std::vector<double> st(count);
  std::vector<unsigned char> room(finderroom);
  onsetstrengths(o, count, st.data());
  return findbeat(o, st.data(), count, n, rate, room.data());
}

beatfound forcebeat(const onset *o, std::size_t count, int32_t n, uint32_t rate, int32_t beat, int32_t meter) {
  std::vector<double> st(count);
  std::vector<unsigned char> room(repeatroom);
  onsetstrengths(o, count, st.data());
  return forcebeat(o, st.data(), count, n, rate, beat, meter, room.data());
}

}  // namespace ymscore
