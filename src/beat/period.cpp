// The period the music itself keeps, of two a whole number of times one
// another: where a stretch's beat or bar is found doubled or halved, the
// music may only have got busier or sparser on the same bars, or really
// play faster or slower. The accents tell: the strongest onsets (the bass
// at the bar line, the beats) recur at each line of the period the music
// keeps, and at every other one only where it plays slower. And the lags
// the onsets repeat at: the strongest (dominantlag), and how clearly a song
// repeats one at all (periodicity), for songs no grid of rows holds.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "beat.h"

namespace ymscore {

// Their scratch is the only memory they take outside the context: without
// it they can't tell (0).
int32_t ownperiod(const onset *o, const double *st, std::size_t count, int32_t small, int32_t big) try {
  if (count == 0 || small <= 0 || big <= small || big % small != 0) return 0;
  std::vector<double> hist(std::size_t(big), 0.0);
  for (std::size_t k = 0; k < count; ++k) {
    int32_t r = o[k].frame % big;
    if (r < 0) r += big;
    hist[std::size_t(r)] += st[k];
  }
  double onbig = 0, onsmall = 0;
  for (int32_t ph = 0; ph < big; ++ph) onbig = std::max(onbig, hist[std::size_t(ph)]);
  for (int32_t ph = 0; ph < small; ++ph) {
    double sum = 0;
    for (int32_t at = ph; at < big; at += small) sum += hist[std::size_t(at)];
    onsmall = std::max(onsmall, sum);
  }
  // The other k - 1 lines of small, on average, nearly as strong as big's
  // line: small; clearly weaker (under a third of it): big; between the
  // two, neither.
  if (onbig <= 0) return 0;
  const double others = (onsmall - onbig) / (double(big / small - 1) * onbig);
  return others >= 0.8 ? small : others <= 0.3 ? big : 0;
} catch (const std::bad_alloc &) {
  return 0;
}

int32_t dominantlag(const onset *o, const double *st, std::size_t count, int32_t longest) try {
  if (count < 2 || longest < 2) return 0;
  std::vector<double> pairs(std::size_t(longest) + 2, 0.0);
  // (Two at a time: each lag's products still added in the order of the
  // onsets.)
  std::size_t end = 0;  // past the last onset within longest of k's
  for (std::size_t k = 0; k < count; ++k) {
    const int64_t reach = int64_t(o[k].frame) + longest;
    while (end < count && o[end].frame <= reach) ++end;
    // (The sum of onset j's lag from k's at the address of its frame, from
    // a base that many frames before the sums.)
    const std::uintptr_t base =
        reinterpret_cast<std::uintptr_t>(pairs.data()) - std::uintptr_t(o[k].frame) * sizeof(double);
    auto pair = [&](std::size_t j) -> double & {
      return *reinterpret_cast<double *>(base + std::uintptr_t(o[j].frame) * sizeof(double));
    };
    const double s = st[k];
    std::size_t j = k + 1;
    for (; j + 1 < end; j += 2) {
      pair(j) += s * st[j];
      pair(j + 1) += s * st[j + 1];
    }
    if (j < end) pair(j) += s * st[j];
  }
  // The lag of most strength, a frame either side counted with it (a
  // player's wobble), the shorter of two alike.
  int32_t best = 0;
  double top = 0;
  for (int32_t d = 2; d <= longest; ++d) {
    const double w = pairs[std::size_t(d - 1)] + pairs[std::size_t(d)] + pairs[std::size_t(d + 1)];
    if (w > top * (1 + 1e-9)) top = w, best = d;
  }
  return best;
} catch (const std::bad_alloc &) {
  return 0;
}

// The strength a frame over the frames from the first onset to the last:
// its autocovariance at each lag from the products of the onsets' strengths
// that many frames apart (each frame's mean taken out), against its
// variance.
double periodicity(const onset *o, const double *st, std::size_t count, int32_t longest, int32_t *lag) try {
  *lag = 0;
  if (count < 2 || longest < 2) return 0;
  const double frames = double(o[count - 1].frame) - double(o[0].frame) + 1;
  if (frames <= 2.0 * longest) return 0;
  std::vector<double> pairs(std::size_t(longest) + 1, 0.0);
  // The strength of each frame that has onsets, then the products of
  // frames apart.
  std::vector<int32_t> at;
  std::vector<double> x;
  at.reserve(count), x.reserve(count);
  double sum = 0, squares = 0;
  for (std::size_t k = 0; k < count; ++k) {
    sum += st[k];
    if (at.empty() || o[k].frame != at.back()) at.push_back(o[k].frame), x.push_back(0.0);
    x.back() += st[k];
  }
  const std::size_t frameson = at.size();
  // (Eight at a time: each lag's products still added in the order of the
  // frames.)
  std::size_t end = 0;  // past the last frame within longest of k's
  for (std::size_t k = 0; k < frameson; ++k) {
    squares += x[k] * x[k];
    const int64_t reach = int64_t(at[k]) + longest;
    while (end < frameson && at[end] <= reach) ++end;
    // (The sum of frame j's lag from k's at the address of frame j, from a
    // base that many frames before the sums.)
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(pairs.data()) - std::uintptr_t(at[k]) * sizeof(double);
    auto pair = [&](std::size_t j) -> double & {
      return *reinterpret_cast<double *>(base + std::uintptr_t(at[j]) * sizeof(double));
    };
    const double s = x[k];
    std::size_t j = k + 1;
    for (; j + 7 < end; j += 8) {
      pair(j) += s * x[j];
      pair(j + 1) += s * x[j + 1];
      pair(j + 2) += s * x[j + 2];
      pair(j + 3) += s * x[j + 3];
      pair(j + 4) += s * x[j + 4];
      pair(j + 5) += s * x[j + 5];
      pair(j + 6) += s * x[j + 6];
      pair(j + 7) += s * x[j + 7];
    }
    if (j + 3 < end) {
      pair(j) += s * x[j];
      pair(j + 1) += s * x[j + 1];
      pair(j + 2) += s * x[j + 2];
      pair(j + 3) += s * x[j + 3];
      j += 4;
    }
    for (; j < end; ++j) pair(j) += s * x[j];
  }
  const double mean = sum / frames, variance = squares / frames - mean * mean;
  if (!(variance > 0)) return 0;
  double best = 0;
  for (int32_t d = 2; d <= longest; ++d) {
    const double r = (pairs[std::size_t(d)] / (frames - d) - mean * mean) / variance;
    pairs[std::size_t(d)] = r;
    if (r > best + 1e-9) best = r;
  }
  // Of lags nearly alike (a phrase repeats at twice its period as well),
  // the shortest.
  for (int32_t d = 2; d <= longest && *lag == 0; ++d)
    if (pairs[std::size_t(d)] >= best - 0.05) *lag = d;
  return best;
} catch (const std::bad_alloc &) {
  *lag = 0;
  return 0;
}

}  // namespace ymscore
