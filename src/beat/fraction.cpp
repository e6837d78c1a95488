// Rows that are not a whole number of frames. A player timed by its own
// timer, or one that adds a fraction of a row to a counter each frame,
// starts its rows at frames that step by 12 or 13 (a row of 12.25 frames)
// or 5 or 6 (a row of 128/23): no whole-frame grid holds them, but a cycle
// of C whole frames holds a whole number R of rows, each row's notes
// falling in the frame at or after the row's line. Found in three steps,
// each cheap: a comb over the intervals between onsets gives the row
// roughly; a straight line through the onsets' row numbers and frames
// gives it exactly; the fractions C / R nearest it are tried on the
// onsets' frames, counted in R-ths of a frame modulo C.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include <math.h>  // lgamma_r

#include "beat.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

// The grid search's loops over the phases in lanes of four, and the fit's
// rounding in one instruction, where the processor has them (the same
// sums, each in its own lane).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__) && !defined(YMSCORE_NO_AVX2)
#define YMSCORE_WIDE __attribute__((target_clones("avx2", "default")))
#else
#define YMSCORE_WIDE
#endif

namespace ymscore {

namespace {

constexpr int maxlag = 64;           // intervals between onsets, in frames
constexpr int32_t mostrows = 64;     // rows a cycle at most (ticks a frame)
constexpr double shortest = 2.0, longest = 12.0;  // the rows the intervals give
constexpr double longestrow = 24.0;               // and twice them: the rows tried
constexpr double pi = 3.14159265358979323846;

// The row the intervals between onsets repeat, roughly: the period whose
// comb (a triangle a frame wide either side of each multiple) holds the
// most of their strength beyond what chance puts there.
double combrow(const onset *o, const double *st, std::size_t count) {
  double ioi[maxlag + 2] = {};
  const std::size_t sources = std::min<std::size_t>(count, 256);
  for (std::size_t k = 0; k < sources; ++k) {
    const int64_t from = o[k].frame;
    const double s = st[k];
    const double *to = st + k + 1;
    for (const onset *x = o + k + 1, *const end = o + std::min(count, k + 17); x != end; ++x, ++to) {
      const int64_t d = x->frame - from;
      if (d > maxlag) break;
      if (d >= 2) ioi[d] += s * *to;
    }
  }
  double all = 0;
  for (int d = 2; d <= maxlag; ++d) all += ioi[d];
  if (all <= 0) return 0;
  // The periods tried (the fit below makes it exact), and the strength on
  // each one's comb.
  double period[512], on[512];
  std::size_t tried = 0;
  for (double p = shortest; p <= longest; p += 0.02) period[tried++] = p;
  std::size_t k = 0;
#if defined(__GNUC__) && defined(__x86_64__) && !defined(YMSCORE_NO_AVX2)
  // Four periods at a time where the processor has 256-bit vectors and
  // gathers: each period's sum in its own lane, in the same order (a lane
  // past the comb's end adds nothing).
  auto four = [](const double *ioi, const double *period, std::size_t tried, double *on)
                  __attribute__((target("avx2"))) {
    const __m256d end = _mm256_set1_pd(maxlag), one = _mm256_set1_pd(1.0);
    const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m128i last = _mm_set1_epi32(maxlag - 1);
    std::size_t k = 0;
    for (; k + 4 <= tried; k += 4) {
      const __m256d p = _mm256_loadu_pd(period + k);
      __m256d x = p, sum = _mm256_setzero_pd();
      for (;;) {
        const __m256d live = _mm256_cmp_pd(x, end, _CMP_LT_OQ);
        if (_mm256_movemask_pd(live) == 0) break;
        const __m128i d = _mm_min_epi32(_mm256_cvttpd_epi32(x), last);
        const __m256d fr = _mm256_sub_pd(x, _mm256_cvtepi32_pd(d));
        const __m256d below = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), ioi, d, every, 8),
                      above = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), ioi + 1, d, every, 8);
        const __m256d term = _mm256_add_pd(_mm256_mul_pd(below, _mm256_sub_pd(one, fr)), _mm256_mul_pd(above, fr));
        sum = _mm256_add_pd(sum, _mm256_and_pd(term, live));
        x = _mm256_add_pd(x, p);
      }
      _mm256_storeu_pd(on + k, sum);
    }
    return k;
  };
  if (__builtin_cpu_supports("avx2")) k = four(ioi, period, tried, on);
#endif
  for (; k < tried; ++k) {
    const double p = period[k];
    on[k] = 0;
    for (double x = p; x < maxlag; x += p) {
      const int d = int(x);
      const double fr = x - d;
      on[k] += ioi[d] * (1 - fr) + ioi[d + 1] * fr;
    }
  }
  double best = 0, bestscore = 0;
  for (k = 0; k < tried; ++k) {
    const double score = on[k] / all - 1.0 / period[k];
    if (score > bestscore) bestscore = score, best = period[k];
  }
  return best;
}

// The row and the frame of row 0, exactly: a weighted straight line
// through the row numbers and frames of the onsets within a frame of the
// grid, over ever more rows so that the numbers stay right.
YMSCORE_WIDE bool fitrow(const onset *o, const double *st, std::size_t count, double *row, double *phase) {
  double p = *row;
  const double first = o[0].frame, last = o[count - 1].frame;
  // The grid's phase from the onsets of the first rows: their mean angle
  // on the row.
  double c = 0, s = 0;
  for (std::size_t k = 0; k < count && o[k].frame <= first + 16 * p; ++k) {
    const double a = 2 * pi * o[k].frame / p;
    c += st[k] * std::cos(a), s += st[k] * std::sin(a);
  }
  if (c == 0 && s == 0) return false;
  double ph = std::atan2(s, c) / (2 * pi) * p;
  // Twice the rows each time: the row found over some rows numbers those
  // of twice as many right.
  for (double rows = 16;; rows *= 2) {
    double sw = 0, sk = 0, sf = 0, skk = 0, skf = 0, all = 0;
    int on = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const double f = o[k].frame;
      if (f > first + rows * p) break;
      all += st[k];
      const double kk = std::floor((f - ph) / p + 0.5), r = f - ph - kk * p;
      if (std::fabs(r) > 0.8) continue;
      const double w = st[k];
      ++on;
      sw += w, sk += w * kk, sf += w * f, skk += w * kk * kk, skf += w * kk * f;
    }
    const double det = sw * skk - sk * sk;
    const bool done = first + rows * p >= last;
    // Rows too few to tell: more of them.
    if (on < 12 || sw <= 0 || det <= 1e-6 * sw * sw) {
      if (done) return false;
      continue;
    }
    // Most of the stretch's strength off the line: the numbers are lost.
    if (sw < 0.5 * all) return false;
    p = (sw * skf - sk * sf) / det;
    ph = (sf - p * sk) / sw;
    if (!(p >= shortest && p <= longest)) return false;
    if (done) break;
  }
  *row = p;
  *phase = ph;
  return true;
}

// Each channel's strength over a list of onsets, and the whole: the same
// for every grid tried on them.
struct strengths {
  double total = 0, channel[4] = {0, 0, 0, 0};
  bool used[4] = {false, false, false, false};
};
strengths strengthsof(const onset *o, const double *st, std::size_t count) {
  strengths s;
  for (std::size_t k = 0; k < count; ++k) {
    const int c = o[k].channel & 3;
    s.channel[c] += st[k];
    s.used[c] = true;
  }
  for (int c = 0; c < 4; ++c) s.total += s.channel[c];
  return s;
}

// The grid of cycle frames of rows rows on the onsets (of strengths all):
// the best line phase (in rows-ths of a frame, from 0 to cycle - 1), each
// channel a frame early or late where that fits it better, and the share
// of the strength it holds. room holds 5 (cycle + 2 rows) values. With
// wobble, a player's timing that wavers by a frame either way: each
// channel's onsets count within a frame of the frame after the line (no
// lags), rows of three frames or more. wobbled, where not null: the share
// wobbling as well.
YMSCORE_WIDE double tryrows(const onset *o, const double *st, std::size_t count, const strengths &all, int32_t cycle,
                            int32_t rows, int32_t *phase, int32_t lag[4], double *room, bool wobble = false,
                            double *wobbled = nullptr) {
  const std::size_t width = std::size_t(cycle) + 2 * std::size_t(rows);
  double *win[4];
  for (int c = 0; c < 4; ++c) win[c] = room + std::size_t(c + 1) * width;
  const double total = all.total;
  const bool *const used = all.used;
  if (wobbled != nullptr) *wobbled = 0;
  if (total <= 0) return 0;
  // Each channel's histogram of the onsets' frames in rows-ths modulo the
  // cycle (in its window plane, at rows to rows + cycle - 1; the rows on
  // either side are copies, made below).
  for (int c = 0; c < 4; ++c)
    if (used[c]) std::fill(win[c] + rows, win[c] + rows + cycle, 0.0);
  // (Two onsets a turn, in their order.)
  auto place = [&](std::size_t k) { return std::size_t(rows) + std::size_t(int64_t(o[k].frame) * rows % cycle); };
  std::size_t k = 0;
  for (; k + 1 < count; k += 2) {
    win[o[k].channel & 3][place(k)] += st[k];
    win[o[k + 1].channel & 3][place(k + 1)] += st[k + 1];
  }
  if (k < count) win[o[k].channel & 3][place(k)] += st[k];
  // Then each channel's strength on the frame after each line (rows units
  // from it), at x for the line at x - rows modulo the cycle.
  double *const h = room;
  for (int c = 0; c < 4; ++c) {
    if (!used[c]) continue;
    std::copy(win[c] + rows, win[c] + rows + cycle, h);
    double *const w = win[c] + rows;
    double sum = 0;
    for (int32_t u = 0; u < rows; ++u) sum += h[u];
    int32_t ph = 0;
    for (; ph + 1 < cycle - rows; ph += 2) {
      w[ph] = sum;
      sum += h[ph + rows] - h[ph];
      w[ph + 1] = sum;
      sum += h[ph + 1 + rows] - h[ph + 1];
    }
    for (; ph < cycle - rows; ++ph) {
      w[ph] = sum;
      sum += h[ph + rows] - h[ph];
    }
    for (int32_t ph = cycle - rows; ph < cycle; ++ph) {
      w[ph] = sum;
      sum += h[ph + rows - cycle] - h[ph];
    }
    for (int32_t x = 0; x < rows; ++x) {
      win[c][std::size_t(x)] = win[c][std::size_t(x + cycle)];
      win[c][std::size_t(x + rows + cycle)] = win[c][std::size_t(x + rows)];
    }
  }
  // Each phase's sum over the channels (in h), each channel at its best
  // lag: 0, 1 or -1 frames, the window rows units later or earlier; a lag
  // costs a hair. The best phase's strength, the first of those alike.
  const double pen = 1e-6 * total;
  // (Four phases at a time, each in its lane, the same sums; then the
  // phases left one by one.)
  typedef double lanes __attribute__((vector_size(4 * sizeof(double))));
  auto bestphase = [&](bool wobbling, int32_t *first) {
    std::fill(h, h + cycle, 0.0);
    for (int c = 0; c < 4; ++c) {
      if (!used[c]) continue;
      const double *const w = win[c] + rows;
      int32_t ph = 0;
      if (wobbling) {
        for (; ph + 4 <= cycle; ph += 4) {
          lanes before, at, after, sum;
          std::memcpy(&before, w + ph - rows, sizeof before);
          std::memcpy(&at, w + ph, sizeof at);
          std::memcpy(&after, w + ph + rows, sizeof after);
          std::memcpy(&sum, h + ph, sizeof sum);
          sum += before + at + after;
          std::memcpy(h + ph, &sum, sizeof sum);
        }
        for (; ph < cycle; ++ph) h[ph] += w[ph - rows] + w[ph] + w[ph + rows];
        continue;
      }
      const lanes hair = {pen, pen, pen, pen};
      for (; ph + 4 <= cycle; ph += 4) {
        lanes top, later, earlier, sum;
        std::memcpy(&top, w + ph, sizeof top);
        std::memcpy(&later, w + ph + rows, sizeof later);
        std::memcpy(&earlier, w + ph - rows, sizeof earlier);
        std::memcpy(&sum, h + ph, sizeof sum);
        later -= hair, earlier -= hair;
        top = later > top ? later : top;
        top = earlier > top ? earlier : top;
        sum += top;
        std::memcpy(h + ph, &sum, sizeof sum);
      }
      for (; ph < cycle; ++ph) {
        double top = w[ph];
        const double later = w[ph + rows] - pen, earlier = w[ph - rows] - pen;
        top = later > top ? later : top;
        top = earlier > top ? earlier : top;
        h[ph] += top;
      }
    }
    double best = -1, beaten = best + 1e-9;
    for (int32_t ph = 0; ph < cycle; ++ph)
      if (h[ph] > beaten) best = h[ph], beaten = best + 1e-9, *first = ph;
    return best;
  };
  int32_t first = 0;
  const double best = bestphase(wobble, &first);
  // The lags at the phase found.
  *phase = first;
  for (int c = 0; c < 4; ++c) {
    lag[c] = 0;
    if (!used[c] || wobble) continue;
    const double *const w = win[c] + first + rows;
    double top = w[0];
    if (w[rows] - pen > top) top = w[rows] - pen, lag[c] = 1;
    if (w[-rows] - pen > top) top = w[-rows] - pen, lag[c] = -1;
  }
  // And the share wobbling, on the same windows, where asked.
  if (wobbled != nullptr) *wobbled = bestphase(true, &first) / total;
  return best / total;
}

}  // namespace

namespace {

// Whether the grid (cycle, rows, phase, lags, as tryrows gives them) holds
// the places the onsets take beyond chance: a phrase repeated over and
// over takes the same few places each time, and some grid or other of so
// many tried fits a few places. A place is a channel and a frame of the
// period, weighed by the strength there; each lies on the grid by chance
// rows / cycle (three times that wobbling); of tries grids, the chance of as much on it (the
// binomial tail over the places' effective number) must stay below a
// thousandth.
// The logarithm of the gamma function, as lgamma gives it, without lgamma's
// store of the sign in a global that every thread shares.
inline double lngamma(double x) {
  int sign;
  return ::lgamma_r(x, &sign);
}

bool beyondchance(const onset *o, const double *st, std::size_t count, int32_t period, int32_t cycle, int32_t rows,
                  int32_t phase, const int32_t lag[4], bool wobble, double tries) {
  std::vector<double> place(4 * std::size_t(period), 0.0);
  std::vector<unsigned char> on(4 * std::size_t(period), 0);
  for (std::size_t k = 0; k < count; ++k) {
    const int c = o[k].channel & 3;
    const int32_t f = o[k].frame % period;
    const std::size_t at = std::size_t(c) * std::size_t(period) + std::size_t(f < 0 ? f + period : f);
    place[at] += st[k];
    // (Wobbling, from a frame before to a frame after.)
    int64_t u = (int64_t(o[k].frame) * rows - phase - int64_t(lag[c]) * rows + (wobble ? rows : 0)) % cycle;
    if (u < 0) u += cycle;
    if (u < (wobble ? 3 : 1) * int64_t(rows)) on[at] = 1;
  }
  double all = 0, squares = 0, onall = 0;
  for (std::size_t k = 0; k < place.size(); ++k) {
    all += place[k], squares += place[k] * place[k];
    if (on[k]) onall += place[k];
  }
  if (!(squares > 0)) return false;
  const int64_t n = std::max<int64_t>(1, std::llround(all * all / squares));
  const int64_t hits = int64_t(std::ceil(double(n) * onall / all - 1e-9));
  // The binomial tail, in logarithms.
  const double q = double(wobble ? 3 * rows : rows) / cycle, lq = std::log(q), lr = std::log1p(-q);
  double tail = 0;
  for (int64_t j = hits; j <= n; ++j)
    tail += std::exp(lngamma(double(n) + 1) - lngamma(double(j) + 1) - lngamma(double(n - j) + 1) +
                     double(j) * lq + double(n - j) * lr);
  return tail * tries < 1e-3;
}

// The rows of a period the onsets repeat, where the intervals between them
// told none (a sparse melody: its onsets too few and far apart for the
// comb): the fractions of period frames (a frame either way) into rows of
// 3 to 12 frames, tried on the first onsets, the best weighed on them all.
// Many fractions are tried, each channel at its best of three lags: a
// grid's chance share is counted twice its frames' share of the cycle.
bool periodrows(const onset *o, const double *st, std::size_t count, std::size_t head, int32_t period,
                fracrows *out) {
  if (period < 6 || period > 1024) return false;
  std::vector<double> room(std::size_t(5) * (std::size_t(period + 1) + 2 * std::size_t(period)));
  // Every grid tried is of a cycle that divides the period, and reads only
  // the onsets' frames modulo its cycle: the first onsets' strength on
  // each channel and frame of the period, as one onset each, tell it as
  // they do (the bars repeat: far fewer).
  std::vector<double> binned(4 * std::size_t(period), 0.0);
  for (std::size_t k = 0; k < head; ++k) {
    const int32_t f = o[k].frame % period;
    binned[std::size_t(o[k].channel & 3) * std::size_t(period) + std::size_t(f < 0 ? f + period : f)] += st[k];
  }
  std::vector<onset> places;
  std::vector<double> placest;
  for (std::size_t k = 0; k < binned.size(); ++k)
    if (binned[k] > 0) {
      places.push_back(onset{int32_t(k % std::size_t(period)), 1, 1, 0, int16_t(k / std::size_t(period))});
      placest.push_back(binned[k]);
    }
  if (places.empty()) return false;
  const strengths placed = strengthsof(places.data(), placest.data(), places.size());
  strengths all;
  bool summed = false;  // all, once a grid is tried on them
  std::vector<double> wobbling(std::size_t(period / 3 - (period + 11) / 12 + 1), -1.0);
  // The most share a grid can hold: a line's window (a frame early or
  // late alike) takes m of the period's frames on each channel (wobbling,
  // 3 m), at most its m strongest (and a hair for the sums' rounding).
  // (The places' strengths in order of channels: each channel's sorted,
  // strongest first, then summed.)
  std::vector<double> strongest(placest);
  std::size_t channelend[4];
  for (std::size_t c = 0, k = 0; c < 4; ++c) {
    const std::size_t from = k;
    while (k < places.size() && std::size_t(places[k].channel) == c) ++k;
    channelend[c] = k;
    std::sort(strongest.begin() + std::ptrdiff_t(from), strongest.begin() + std::ptrdiff_t(k),
              [](double x, double y) { return x > y; });
    for (std::size_t j = from + 1; j < k; ++j) strongest[j] += strongest[j - 1];
  }
  auto mostheld = [&](int32_t frames) {
    double held = 0;
    for (std::size_t c = 0, from = 0; c < 4; from = channelend[c++])
      if (channelend[c] > from) held += strongest[std::min(from + std::size_t(frames), channelend[c]) - 1];
    return held / placed.total + 1e-9;
  };
  int32_t ph = 0, lag[4];
  double tries = 0, lags = 1;  // the lags of the channels that play: 3 each
  bool plays[4] = {false, false, false, false};
  for (std::size_t k = 0; k < head; ++k) plays[o[k].channel & 3] = true;
  for (bool p : plays) lags *= p ? 3 : 1;
  // Each channel at its lag; else all wobbling a frame either way (whose
  // chance is three times the rows' frames).
  for (bool wobble : {false, true}) {
    int32_t bestcycle = 0, bestrows = 0;
    double bestscore = 0;
    const double chance = wobble ? 3.0 : 2.0;
    for (int32_t c = period; c == period; ++c)
      for (int32_t m = (c + 11) / 12; 3 * m <= c; ++m) {
        // In lowest terms; whole rows are not these.
        const int32_t g = std::gcd(c, m), cycle = c / g, rows = m / g;
        if (rows < 2 || rows > mostrows) continue;
        tries += (wobble ? 1 : lags) * cycle;  // its phases, and the lags
        // None that can't hold enough, or more than the best so far.
        const double most = mostheld(wobble ? 3 * m : m), beyond = most - chance * rows / cycle;
        if (most < 0.6 || beyond < 0.3 || beyond <= bestscore + 0.01) continue;
        // (Each grid's windows give both shares: wobbling, the one kept;
        // -1 where not tried.)
        double &kept = wobbling[std::size_t(m - (c + 11) / 12)];
        if (wobble && kept < 0)
          kept = tryrows(places.data(), placest.data(), places.size(), placed, cycle, rows, &ph, lag, room.data(), true);
        const double share = wobble ? kept
                                    : tryrows(places.data(), placest.data(), places.size(), placed, cycle, rows, &ph,
                                              lag, room.data(), false, &kept);
        const double score = share - chance * rows / cycle;
        if (share < 0.6 || score < 0.3 || score <= bestscore + 0.01) continue;
        bestscore = score, bestcycle = cycle, bestrows = rows;
      }
    if (bestcycle == 0) continue;
    if (!summed) all = strengthsof(o, st, count), summed = true;
    const double share = tryrows(o, st, count, all, bestcycle, bestrows, &ph, lag, room.data(), wobble);
    if (share < 0.6 || share - chance * bestrows / bestcycle < 0.3) continue;
    if (!beyondchance(o, st, count, period, bestcycle, bestrows, ph, lag, wobble, tries)) continue;
    out->cycle = bestcycle;
    out->rows = bestrows;
    out->phase = ph;
    out->share = share;
    std::copy(lag, lag + 4, out->lag);
    return true;
  }
  return false;
}

}  // namespace

bool findfracrows(const onset *o, const double *st, std::size_t count, fracrows *out, int32_t period, double *room) try {
  // (A few dozen onsets fit some fraction or other by chance.)
  if (count < 64) return false;
  if (period > 0) return periodrows(o, st, count, std::min<std::size_t>(count, 1024), period, out);
  // The row and the fractions near it from the first 1,024 onsets (a
  // minute of music or so); the few that fit best there are weighed on
  // them all.
  const std::size_t head = std::min<std::size_t>(count, 1024);
  double row = combrow(o, st, head), phase = 0;
  if (row <= 0 || !fitrow(o, st, head, &row, &phase)) return false;
  // The fractions within the drift a fit over these rows leaves: a row
  // that many frames long stays within a frame of them all.
  const double span = std::max(1.0, (o[head - 1].frame - o[0].frame) / row);
  const double tolerance = 0.75 / span + 1e-4;
  struct grid {
    int32_t cycle, rows;
    double score;
    int order;
  };
  grid top[3] = {};
  int tops = 0;
  // tryrows' planes: the caller's room, or room of its own.
  static_assert(fracrowsroom == std::size_t(5) * (std::size_t(longestrow * mostrows) + 2 * std::size_t(mostrows)),
                "the room tryrows takes");
  std::vector<double> own;
  if (room == nullptr) {
    own.resize(fracrowsroom);
    room = own.data();
  }
  int32_t ph = 0, lag[4];
  int order = 0;
  const strengths inhead = strengthsof(o, st, head);
  // The row found, and twice or three times it: the intervals' comb
  // often finds a part of the row (its notes on every other row line).
  // Of those, only the fractions nearer it than any with fewer rows (the
  // row's best approximations): a few each.
  for (int times = 1; times <= 3; ++times) {
    double nearest = std::fabs(std::round(times * row) - times * row);
    for (int32_t rows = 2; rows <= mostrows; ++rows) {
      const int32_t cycle = int32_t(std::lround(times * row * rows));
      const double off = std::fabs(double(cycle) / rows - times * row);
      if (off >= nearest) continue;
      nearest = off;
      if (std::gcd(cycle, rows) != 1 || off > times * tolerance) continue;
      if (cycle < shortest * rows || cycle > longestrow * rows) continue;
      const double share = tryrows(o, st, head, inhead, cycle, rows, &ph, lag, room);
      const double score = share - double(rows) / cycle;
      if (share < 0.6 || score < 0.3) continue;
      // The three best, in the order found.
      int at = tops < 3 ? tops++ : -1;
      if (at < 0) {
        at = 0;
        for (int k = 1; k < 3; ++k)
          if (top[k].score < top[at].score) at = k;
        if (top[at].score >= score) continue;
      }
      top[at] = grid{cycle, rows, score, order++};
    }
  }
  // Grids hold as whole-frame rows do; of two that fit alike, the one
  // found first (the shorter cycle).
  for (int i = 1; i < tops; ++i)
    for (int j = i; j > 0 && top[j].order < top[j - 1].order; --j) std::swap(top[j], top[j - 1]);
  double bestscore = 0;
  bool found = false;
  const strengths all = count > head && tops > 0 ? strengthsof(o, st, count) : inhead;
  for (int k = 0; k < tops; ++k) {
    const double share = count > head ? tryrows(o, st, count, all, top[k].cycle, top[k].rows, &ph, lag, room)
                                      : tryrows(o, st, head, inhead, top[k].cycle, top[k].rows, &ph, lag, room);
    const double score = share - double(top[k].rows) / top[k].cycle;
    if (share < 0.6 || score < 0.3 || score <= bestscore + 0.01) continue;
    bestscore = score;
    found = true;
    out->cycle = top[k].cycle;
    out->rows = top[k].rows;
    out->phase = ph;
    out->share = share;
    std::copy(lag, lag + 4, out->lag);
  }
  return found;
} catch (const std::bad_alloc &) {
  return false;  // no room of its own: no such rows
}

}  // namespace ymscore

