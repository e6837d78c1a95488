// beatscan: what a song's onsets say of its periodicity, next to the beat
// the converter finds, for looking at the songs it leaves without one.
//
//   beatscan [--onsets] FILE...
//
// A line a file, tab-separated: the file, the beat found (`none`, or
// beat/rows/meter and /parts where rows are not whole frames), the onsets
// gathered, the lag from 2 to 400 frames at which the onsets' strength
// repeats most (the dominant lag, as the finder's dominantlag weighs it),
// and the peak there of their normalised autocorrelation (the strength a
// frame, less its mean; the best of a lag and a frame either side, so
// that a player's wobble keeps its peak: a clean grid gives about 1,
// noise about 0); then the whole-frame
// row of 2 to 24 frames whose grid holds the most strength beyond chance
// (each channel a frame early or late where that fits better): row,
// share, score (share less 1 / row); then the rows that are not whole
// frames, cycle/rows and share, or `-`. --onsets prints each file's
// onsets after its line: frame, length, weight, key, channel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "beat.h"
#include "likeness.h"

namespace {

struct rowfit {
  int row = 0;
  double share = 0, score = -1;
};

rowfit bestrow(const std::vector<onset> &o, const std::vector<double> &st) {
  rowfit best;
  double total = 0;
  for (double s : st) total += s;
  if (total <= 0) return best;
  for (int r = 2; r <= 24; ++r) {
    std::vector<double> h(std::size_t(4 * r), 0.0);
    for (std::size_t k = 0; k < o.size(); ++k) h[std::size_t((o[k].channel & 3) * r + o[k].frame % r)] += st[k];
    for (int ph = 0; ph < r; ++ph) {
      double sum = 0;
      for (int c = 0; c < 4; ++c) {
        const double *x = &h[std::size_t(c * r)];
        sum += std::max({x[ph], x[(ph + 1) % r], x[(ph + r - 1) % r]});
      }
      const double share = sum / total, score = share - 1.0 / r;
      if (score > best.score) best.row = r, best.share = share, best.score = score;
    }
  }
  return best;
}

// The normalised autocorrelation's strongest lag and its peak.
void autocorrelation(const std::vector<onset> &o, const std::vector<double> &st, int32_t n, int *lag,
                     double *peak) {
  *lag = 0, *peak = 0;
  if (n < 16) return;
  std::vector<double> x(std::size_t(n), 0.0);
  for (std::size_t k = 0; k < o.size(); ++k)
    if (o[k].frame >= 0 && o[k].frame < n) x[std::size_t(o[k].frame)] += st[k];
  double mean = 0;
  for (double v : x) mean += v;
  mean /= n;
  for (double &v : x) v -= mean;
  const int longest = std::min<int32_t>(401, n / 4);
  std::vector<double> r(std::size_t(longest) + 2, 0.0);
  for (int d = 1; d <= longest + 1 && d < n; ++d) {
    double xy = 0, xx = 0, yy = 0;
    for (int32_t f = 0; f + d < n; ++f) {
      xy += x[std::size_t(f)] * x[std::size_t(f + d)];
      xx += x[std::size_t(f)] * x[std::size_t(f)];
      yy += x[std::size_t(f + d)] * x[std::size_t(f + d)];
    }
    r[std::size_t(d)] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
  }
  for (int d = 2; d < longest; ++d) {
    const double w = std::max({r[std::size_t(d - 1)], r[std::size_t(d)], r[std::size_t(d + 1)]});
    if (w > *peak + 1e-9) *peak = w, *lag = d;
  }
}

}  // namespace

int main(int argc, char **argv) {
  bool list = argc > 1 && std::string(argv[1]) == "--onsets";
  if (argc < 2 + int(list)) {
    std::fprintf(stderr, "usage: beatscan [--onsets] FILE...\n");
    return 2;
  }
  static workspace ws;
  int status = 0;
  for (int a = 1 + int(list); a < argc; ++a) {
    std::vector<unsigned char> file;
    if (!readfile(argv[a], file)) {
      std::fprintf(stderr, "beatscan: %s: cannot read\n", argv[a]);
      status = 1;
      continue;
    }
    runstate rs;
    rs.ws = &ws;
    fault fl = openimage(rs, file.data(), file.size());
    if (fl == fault::none) fl = readdump(rs);
    if (fl == fault::none) fl = playloops(rs, 1);
    if (fl != fault::none) {
      std::fprintf(stderr, "beatscan: %s: %s\n", argv[a], ymscore_message(ymscore_fault(fl)));
      status = 1;
      continue;
    }
    buildtable(ws, rs.clock);
    options opt;
    if (!findsongbeat(rs, opt)) {
      std::fprintf(stderr, "beatscan: %s: no memory\n", argv[a]);
      status = 1;
      continue;
    }
    const beatfound b = rs.beat;
    std::vector<onset> o(4 * (std::size_t(rs.n) / 3 + 2));
    o.resize(gatheronsets(rs.reg, ws.beatkeys, rs.n, o.data(), o.size()));
    std::vector<double> st(o.size());
    onsetstrengths(o.data(), o.size(), st.data());
    int lag = 0;
    double peak = 0;
    autocorrelation(o, st, rs.n, &lag, &peak);
    const int32_t dom = dominantlag(o.data(), st.data(), o.size(), 400);
    // The strength of the pairs of onsets dom frames apart (a frame either
    // side counted with it) against the onsets' own: 1 where each onset
    // recurs once, alike, at that lag.
    double pairs = 0, self = 0;
    for (std::size_t k = 0; k < o.size(); ++k) {
      self += st[k] * st[k];
      for (std::size_t j = k + 1; j < o.size() && o[j].frame - o[k].frame <= dom + 1; ++j)
        if (o[j].frame - o[k].frame >= dom - 1) pairs += st[k] * st[j];
    }
    const double domshare = self > 0 ? pairs / self : 0;
    const rowfit row = bestrow(o, st);
    int32_t headlag = 0;
    const double headpeak = periodicity(o.data(), st.data(), std::min<std::size_t>(o.size(), 2048), 400, &headlag);
    fracrows g;
    const bool frac = findfracrows(o.data(), st.data(), o.size(), &g, headpeak >= 0.6 ? headlag : 0);
    std::printf("%s\t", argv[a]);
    if (!b.found) std::printf("none");
    else {
      std::printf("%d/%d/%d", b.section[0].beat, b.section[0].rows, b.section[0].meter);
      if (b.parts > 1) std::printf("/%d", b.parts);
      if (b.count > 1) std::printf("+%d", b.count - 1);
    }
    std::printf("\t%zu\t%d\t%.2f\t%d\t%.2f\t%d\t%.2f\t%d\t%.2f\t%.2f\t", o.size(), dom, domshare, lag, peak, headlag, headpeak, row.row, row.share, row.score);
    if (frac) std::printf("%d/%d %.2f\n", g.cycle, g.rows, g.share);
    else std::printf("-\n");
    if (list)
      for (const onset &x : o) std::printf("%d\t%d\t%d\t%d\t%d\n", x.frame, x.length, x.weight, x.key, x.channel);
  }
  return status;
}
