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

// How much of the strength of the onsets repeats lag frames later: the same
// key on the same channel. Onsets too near the end to be repeated count not.
double repeats(const onset *o, std::size_t count, int32_t lag) {
  if (count == 0) return 0;
  const int32_t last = o[count - 1].frame;
  // The first thousand onsets tell the song's bars well enough.
  const std::size_t sources = std::min<std::size_t>(count, 1024);
  double all = 0, same = 0;
  std::size_t j = 0;
  for (std::size_t k = 0; k < sources; ++k) {
    const int32_t want = o[k].frame + lag;
    if (want > last) break;
    const double s = strength(o[k]);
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
  return best;
}

// The rows, beat, meter and a bar line of the onsets; beat and meter
// forced where above 0.
analysis analyse(const onset *o, std::size_t count, double rate, int32_t forcedbeat, int32_t forcedmeter) {
  analysis a;
  double total = 0;
  for (std::size_t k = 0; k < count; ++k) total += strength(o[k]);
  if (count < 8 || total <= 0) return a;
  // Histograms of each channel's frames modulo each period of a row or a
  // pair of rows.
  static_assert(maxpair < 32, "histograms");
  double hist[4][maxpair + 1][maxpair] = {};
  double chantotal[4] = {0, 0, 0, 0};
  // The rows' periods unrolled, so that each modulo is by a constant (a
  // multiplication); the pairs' only where a shuffle is looked for.
  for (std::size_t k = 0; k < count; ++k) {
    const double s = strength(o[k]);
    const uint32_t f = uint32_t(o[k].frame);
    double(*h)[maxpair] = hist[o[k].channel & 3];
    chantotal[o[k].channel & 3] += s;
#pragma GCC unroll 16
    for (uint32_t p = minrow; p <= maxrow; ++p) h[p][f % p] += s;
  }
  auto pairhist = [&]() {
    for (std::size_t k = 0; k < count; ++k) {
      const double s = strength(o[k]);
      const uint32_t f = uint32_t(o[k].frame);
      double(*h)[maxpair] = hist[o[k].channel & 3];
#pragma GCC unroll 16
      for (uint32_t p = maxrow + 1; p <= maxpair; ++p) h[p][f % p] += s;
    }
  };
  // The strength of the channels on the given phases of period p, each
  // channel at its better lag.
  // A lag costs a hair: of two phases that fit alike, the one that puts
  // the onsets on their rows as they are wins.
  auto fit = [&](int p, int ph, lags lag) {
    double sum = 0;
    for (int c = 0; c < 4; ++c) {
      const double *h = hist[c][p];
      double best = -1;
      for (int d = 0; d <= 2; ++d) {  // lags 0, 1, -1
        const int32_t l = d == 2 ? -1 : d;
        const int32_t q = (ph + l + p) % p;
        if (h[q] > best) best = h[q], lag[c] = l;
      }
      sum += best - (lag[c] != 0 ? 1e-6 * chantotal[c] : 0);
    }
    return sum;
  };
  // Straight rows: the share on the best phase, less the share chance
  // gives.
  double bestscore = -1, bestshare = 0;
  int32_t row = 0, rowphase = 0;
  lags rowlag = {0, 0, 0, 0}, lag;
  int32_t slack = 0;
  for (int r = minrow; r <= maxrow; ++r)
    for (int ph = 0; ph < r; ++ph) {
      const double share = fit(r, ph, lag) / total, score = share - 1.0 / r;
      if (score > bestscore + 1e-9) {
        bestscore = score, bestshare = share, row = r, rowphase = ph, slack = 0;
        std::copy(lag, lag + 4, rowlag);
      }
    }
  // Players whose timing wavers by a frame either way: an onset counts on
  // a row within a frame of it, against the larger share chance gives.
  for (int r = 4; r <= maxrow; ++r)
    for (int ph = 0; ph < r; ++ph) {
      double near = 0;
      // The row itself a hair more, so that the window centres on it.
      for (int c = 0; c < 4; ++c)
        near += hist[c][r][(ph + r - 1) % r] + (1 + 1e-6) * hist[c][r][ph] + hist[c][r][(ph + 1) % r];
      const double share = near / total, score = share - 3.0 / r;
      if (score > bestscore + 1e-9) {
        bestscore = score, bestshare = share, row = r, rowphase = ph, slack = 1;
        std::fill(rowlag, rowlag + 4, 0);
      }
    }
  // A shuffle: rows of long then short frames, together a pair. Searched
  // over all channels together (no lags: a shuffle is rare, the search
  // wide), and only where straight rows leave room for it.
  double swingscore = -1, swingshare = 0;
  int32_t pair = 0, swing = 0, pairphase = 0;
  lags pairlag = {0, 0, 0, 0};
  if (bestshare < 0.9) {
    pairhist();
    for (int p = 2 * minrow + 1; p <= maxpair; ++p) {
      double h[maxpair];
      for (int q = 0; q < p; ++q) h[q] = hist[0][p][q] + hist[1][p][q] + hist[2][p][q] + hist[3][p][q];
      for (int lng = p / 2 + 1; lng <= p - minrow; ++lng)
        for (int ph = 0; ph < p; ++ph) {
          const double share = (h[ph] + h[(ph + lng) % p]) / total, score = share - 2.0 / p;
          if (score > swingscore + 1e-9) swingscore = score, swingshare = share, pair = p, swing = lng, pairphase = ph;
        }
    }
  }
  const bool shuffle = swingscore > bestscore + 0.1 && swingshare >= 0.7;
  const int32_t *lg = shuffle ? pairlag : rowlag;
  const int32_t sl = shuffle ? 0 : slack;
  a.share = shuffle ? swingshare : bestshare;
  // Free rhythm: no grid holds much more than chance.
  if (forcedbeat <= 0 && (a.share < 0.6 || (shuffle ? swingscore : bestscore) < 0.3)) return a;

  // The strength on a phase of a period up to longest: from a histogram of
  // the frames modulo the period, made once for each period asked (the few
  // a beat and a bar need).
  constexpr int32_t longest = 1024, kept = 6;
  double cache[kept][longest];
  int32_t cached[kept] = {0, 0, 0, 0, 0, 0};
  int used = 0;
  auto strengthon = [&](int32_t period, int32_t phase) {
    int c = 0;
    while (c < used && cached[c] != period) ++c;
    if (c == used) {
      if (used == kept) c = used - 1;  // the last slot is reused
      else ++used;
      cached[c] = period;
      std::fill(cache[c], cache[c] + period, 0.0);
      for (std::size_t k = 0; k < count; ++k) cache[c][mod(at(o[k], lg), period)] += strength(o[k]);
    }
    double sum = 0;
    for (int32_t d = -sl; d <= sl; ++d) sum += cache[c][mod(phase + d, period)];
    return sum;
  };
  // The strengths on the phases base + j step of a period (0 <= j < steps,
  // j step below the period), each given in turn to visit(j, strength).
  // A period too long for a histogram is read in one pass over the onsets
  // for each block of phases the cache's room holds (the cache is emptied
  // for it), each onset adding to the phases within the slack of it: a
  // forced beat or bar of any length costs a few passes, not one a phase.
  // The sums are those strengthon gives, added in the same order.
  auto phases = [&](int32_t period, int32_t base, int32_t step, int32_t steps, auto &&visit) {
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
          sums[y / step - j0] += strength(o[k]);
        }
      }
      for (int32_t j = j0; j < j1; ++j) visit(j, sums[j - j0]);
    }
  };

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
    auto contrast = [&](int32_t k) {
      double best = 0;
      for (int32_t j = 0; j < k; ++j) best = std::max(best, strengthon(k * row, rowphase + j * row));
      return best * k / std::max(bestshare * total, 1e-9);
    };
    const double c3 = contrast(3), c4 = contrast(4);
    const bool threes = c3 > 1.25 * c4 && c3 > 1.2;
    rows = rowsforbeat(row, rate, threes);
    beat = rows * row;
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
  auto accent = [&](int32_t m, int32_t *phase) {
    double best = -1, all = 0;
    phases(m * beat, beatphase, beat, m, [&](int32_t d, double s) {
      all += s;
      if (s > best + 1e-9) best = s, *phase = mod(beatphase + d * beat, m * beat);
    });
    return all > 0 ? best * m / all : 1.0;
  };
  int32_t bar3 = 0, bar4 = 0;
  const double c3 = accent(3, &bar3), c4 = accent(4, &bar4);
  int32_t meter = forcedmeter;
  if (meter <= 0) {
    const double r3 = repeats(o, count, 3 * beat) + repeats(o, count, 6 * beat);
    const double r4 = repeats(o, count, 4 * beat) + repeats(o, count, 8 * beat);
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
      // The first onset within a row of this bar line's beat.
      if (std::abs(mod(first - ph + beat / 2, beat) - beat / 2) <= std::max(1, beat / 8) &&
          mod(first - ph, bar) < beat)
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

// Whether the onsets fall mostly on a's rows, and rows of a's length fit
// them best (straight rows a frame or more apart, as they are).
bool keepsrows(const analysis &a, const onset *o, std::size_t count) {
  if (!a.found || count < 8) return true;
  double all = 0, on = 0;
  double hist[maxrow + 1][maxrow] = {};
  for (std::size_t k = 0; k < count; ++k) {
    const double s = strength(o[k]);
    const uint32_t f = uint32_t(o[k].frame);
    all += s;
    if (onrows(a, o[k])) on += s;
#pragma GCC unroll 16
    for (uint32_t r = minrow; r <= maxrow; ++r) hist[r][f % r] += s;
  }
  if (on < 0.75 * all) return false;
  if (a.row == 0) return true;
  int best = 0;
  double bestscore = -1;
  for (int r = minrow; r <= maxrow; ++r)
    for (int ph = 0; ph < r; ++ph) {
      const double score = hist[r][ph] / all - 1.0 / r;
      if (score > bestscore + 1e-9) bestscore = score, best = r;
    }
  return best == a.row || a.slack > 0;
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

// The first bar line of a at or after frame.
int32_t barfrom(const analysis &a, int32_t frame) {
  const int32_t bar = a.beat * a.meter;
  return frame + mod(a.bar - frame, bar);
}

// A first bar of downbeat frames, when a signature can say so; else the
// nearest of whole sixteenths within two frames (the bar lines a frame or
// two off, no note moved); else none, the bars counted from frame 0.
int32_t pickupof(int32_t downbeat, int32_t beat, int32_t bar) {
  int num, pow;
  if (downbeat == 0 || barsignature(downbeat, beat, &num, &pow)) return downbeat;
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

beatfound forcebeat(const onset *o, std::size_t count, int32_t n, uint32_t rate, int32_t beat, int32_t meter) {
  return wholesong(analyse(o, count, rate == 0 ? 50 : rate, beat, meter), beat, meter, n);
}

beatfound findbeat(const onset *o, std::size_t count, int32_t n, uint32_t rate) {
  const double hz = rate == 0 ? 50 : rate;
  // The song's beat from its first 2,048 onsets (a minute or two of
  // music): where the rest leaves it, the stretches below find it again.
  const analysis whole = analyse(o, std::min<std::size_t>(count, 2048), hz, 0, 0);
  beatfound f = wholesong(whole, 0, 0, n);
  if (!f.found) return f;
  // The beat of stretches of about eight seconds, one after the other: a
  // run of stretches of one beat is a candidate section.
  const int32_t window = int32_t(384 * hz / 50);
  struct run {
    int32_t from, to, beat;
  };
  run runs[maxsections * 4];
  int nruns = 0;
  for (int32_t w = 0; w < n; w += window) {
    const std::size_t k0 = firstfrom(o, count, w), k1 = firstfrom(o, count, w + window);
    // A stretch whose onsets keep to the song's rows, and whose own rows
    // are the song's, has the song's beat: only the others are looked at
    // closely.
    analysis a = whole;
    if (!keepsrows(whole, o + k0, k1 - k0)) a = analyse(o + k0, k1 - k0, hz, 0, 0);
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
  for (int r = 0; r < nruns; ++r) {
    const std::size_t k0 = firstfrom(o, count, runs[r].from), k1 = firstfrom(o, count, runs[r].to);
    const analysis a = analyse(o + k0, k1 - k0, hz, 0, 0);
    bool fresh = sections == 0;
    if (!fresh && a.found && a.beat != cur.beat && sections < maxsections &&
        runs[r].to - runs[r].from >= 4 * a.beat * a.meter) {
      double all = 0, on = 0;
      for (std::size_t k = k0; k < k1; ++k) {
        all += strength(o[k]);
        if (onrows(cur, o[k])) on += strength(o[k]);
      }
      fresh = all > 0 && on < 0.6 * all;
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
  analysis prev = analyse(o, firstfrom(o, count, to[0]), hz, 0, 0);
  if (!prev.found) return f;
  f.section[0] = sectionof(prev, 0);
  int num, pow;
  f.downbeat = f.pickup = firstline(mod(prev.bar, prev.beat * prev.meter), prev.beat, prev.beat * prev.meter, n);
  int32_t lastline = f.downbeat;  // a bar line of the section before
  for (int s = 1; s < sections; ++s) {
    const std::size_t k0 = firstfrom(o, count, from[s]), k1 = firstfrom(o, count, to[s]);
    const analysis next = analyse(o + k0, k1 - k0, hz, 0, 0);
    if (!next.found || next.beat == prev.beat) continue;
    const std::size_t j0 = firstfrom(o, count, from[s] - window);
    int32_t oldlast = from[s] - window - 1;
    for (std::size_t k = j0; k < k1 && o[k].frame < from[s] + window; ++k)
      if (onrows(prev, o[k]) && !onrows(next, o[k])) oldlast = o[k].frame;
    const int32_t changeat = barfrom(next, std::max(oldlast + 1, lastline + 1));
    if (changeat >= to[s] || changeat >= n) continue;
    // The bar before the change may be shorter: it needs a signature.
    const int32_t bar = prev.beat * prev.meter;
    const int32_t last = changeat - mod(changeat - lastline, bar);
    if (changeat > last && !barsignature(changeat - last, prev.beat, &num, &pow)) continue;
    f.section[f.count++] = sectionof(next, changeat);
    prev = next;
    lastline = changeat;
  }
  return f;
}

std::size_t gatheronsets(const unsigned char *const reg[14], const int16_t *keyof, int32_t n, onset *out,
                         std::size_t cap) {
  const unsigned char *const mixer = reg[7];
  // Channel c's key in frame j (-1 where it does not sound) and its level.
  auto keyat = [&](int c, int32_t j) -> int {
    if (j >= n || (mixer[j] >> c & 1) != 0 || (reg[8 + c][j] & 0x1F) == 0) return -1;
    return keyof[(reg[2 * c + 1][j] & 0x0F) << 8 | reg[2 * c][j]];
  };
  auto levelat = [&](int c, int32_t j) { return std::min(reg[8 + c][j] & 0x1F, 15); };
  std::size_t count = 0;
  int32_t open[4] = {-1, -1, -1, -1};  // the onset each channel holds, as an index of out
  int32_t laststart[4] = {-9, -9, -9, -9};
  int before[3] = {-1, -1, -1}, lb[3] = {0, 0, 0};  // key and level in the frame before
  bool was = false;                                 // noise in the frame before
  for (int32_t i = 0; i < n && count < cap; ++i) {
    for (int c = 0; c < 4 && count < cap; ++c) {
      bool starts = false, stops = false;
      int weight = 0, k = -1;
      if (c < 3) {
        const int now = keyat(c, i), l = now >= 0 ? levelat(c, i) : 0;
        const int prev = before[c], prevlevel = lb[c];
        before[c] = now;
        lb[c] = l;
        // Most frames repeat the one before: nothing starts or stops.
        if (now == prev && (now < 0 ? open[c] < 0 : l < prevlevel + 2)) continue;
        stops = now < 0;
        if (now >= 0) {
          // A step to a key held three frames: a note; shorter: an arpeggio.
          auto held = [&](int32_t j) {
            const int key = keyat(c, j);
            return key >= 0 && keyat(c, j + 1) == key && keyat(c, j + 2) == key;
          };
          bool attack = prev < 0 || l >= prevlevel + 2;
          // An attack of a frame or two at another key before a held one
          // (a drum-like blip): the note starts at the held key.
          if (attack && !held(i) && ((held(i + 1) && keyat(c, i + 1) != now) || (held(i + 2) && keyat(c, i + 2) != keyat(c, i + 1))))
            attack = false;
          starts = attack || (now != prev && held(i));
        }
        weight = 10 + 117 * l / 15;
        k = now;
      } else {
        bool on = false;
        for (int q = 0; q < 3; ++q) on |= (reg[8 + q][i] & 0x1F) != 0 && (mixer[i] >> (3 + q) & 1) == 0;
        const bool prev = was;
        was = on;
        if (on == prev && (on || open[c] < 0)) continue;
        starts = on && !prev;
        stops = !on;
        weight = 100;
        k = -1;
      }
      // A start within two frames of the one before on the channel is part
      // of that note's attack, or of a buzz too quick to be a rhythm.
      if (starts && i - laststart[c] < 3) starts = false;
      if ((starts || stops) && open[c] >= 0) {
        out[open[c]].length = i - out[open[c]].frame;
        open[c] = -1;
      }
      if (starts) {
        out[count] = onset{i, 1, weight, int16_t(k), int16_t(c)};
        laststart[c] = i;
        open[c] = int32_t(count++);
      }
    }
  }
  for (int c = 0; c < 4; ++c)
    if (open[c] >= 0) out[open[c]].length = n - out[open[c]].frame;
  return count;
}

}  // namespace ymscore
