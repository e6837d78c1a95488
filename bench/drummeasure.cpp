// ymdrums: how well the drum track of a MIDI file made from a YM dump
// follows the drums the chip plays.
//
//   ymdrums FILE.ym FILE.mid       the onsets heard, the hits written, and
//                                  how they agree
//   ymdrums --misses FILE.ym FILE.mid
//                                  the onsets no hit matches, those matched
//                                  by a hit of another kind, and the hits
//                                  no onset matches
//   ymdrums --onsets FILE.ym       the onsets heard: time, centroid, kind
//   ymdrums --selftest             checks the measure on made-up dumps
//
// The dump's noise and sample drums are rendered alone by the chip model
// (chipmodel.cpp: tones off, a channel silent where its noise is off), and
// their onsets are found in that sound, knowing nothing of the converter:
// the sound is cut into windows of 256 samples (8 ms at 2 MHz) every 64,
// each window's power spectrum gathered into 12 bands spaced evenly on the
// mel scale, and a window's flux is the mean over the bands of its rise in
// dB over the louder of the two windows that end where it starts (rises
// only; every band's power floored at -50 dB of full-level noise). An
// drumonset is a flux of 5 dB or more that is the largest within 12 ms either
// side, at least 30 ms after the drumonset before: a level that rises by a
// step (3 dB) or wobbles is no onset, a rise by three steps is, and so is a
// change of the noise's colour (its period 1 to 31 at one level).
//
// The kind of an drumonset is what the 40 ms after it sound like: the centroid
// of their power spectrum (Hann window, mean taken away, 30 Hz and up):
// below 800 Hz a bass drum, below 4 kHz a snare, above a hi-hat or cymbal.
// A hit's kind is its General MIDI key's: 35, 36, 41 and 43 bass drums and
// low toms; 37 to 40 and 45 to 50 but 42, 44 and 46 snares and toms; 42,
// 44, 46 and 49 to 59 hi-hats and cymbals.
//
// The drum track's note-ons (channel 10) are matched with the onsets one to
// one, each drumonset with the nearest hit within 50 ms, in time order; hits
// within 10 ms of each other count as one (the loudest gives the kind).
// The line printed: onsets, hits, matched, the matched whose kinds agree,
// the median distance of the matched in ms, precision, recall, F1.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <vector>

#include "likeness.h"

namespace {

// --- the spectrum ---

void fft(std::vector<std::complex<double>> &a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * M_PI / double(len);
    const std::complex<double> w(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> z(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * z;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        z *= w;
      }
    }
  }
}

// The power spectrum of x[from, from + length) through a Hann window, its
// mean taken away, zero-padded to n, bins 0 to n / 2: scaled so that noise
// of the chip at full level (0 and 1 at random every sample) gives 1 a bin.
void powerof(const std::vector<float> &x, std::size_t from, std::size_t length, std::size_t n, std::vector<double> &p) {
  std::vector<std::complex<double>> a(n);
  double mean = 0, wsum = 0;
  for (std::size_t k = 0; k < length; ++k) mean += from + k < x.size() ? x[from + k] : 0;
  mean /= double(length);
  for (std::size_t k = 0; k < length; ++k) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (double(k) + 0.5) / double(length));
    const double v = from + k < x.size() ? x[from + k] : 0;
    a[k] = w * (v - mean);
    wsum += w * w;
  }
  fft(a);
  p.resize(n / 2 + 1);
  for (std::size_t k = 0; k <= n / 2; ++k) p[k] = std::norm(a[k]) / (0.25 * wsum);
}

// --- onsets ---

constexpr std::size_t window = 256, hop = 64;
constexpr int bands = 12;
constexpr double floorpower = 1e-5;  // -50 dB
constexpr double threshold = 5;      // dB
constexpr double nearby = 0.012, gap = 0.030, kindspan = 0.040;

enum kind { kick = 0, snare = 1, bright = 2, other = 3 };
const char *const kindnames[4] = {"kick", "snare", "hat", "other"};

kind ofcentroid(double hz) { return hz < 800 ? kick : hz < 4000 ? snare : bright; }

kind ofkey(int key) {
  if (key == 35 || key == 36 || key == 41 || key == 43) return kick;
  if (key == 42 || key == 44 || key == 46) return bright;
  if ((key >= 37 && key <= 40) || (key >= 45 && key <= 50)) return snare;
  if (key >= 49 && key <= 59) return bright;
  return other;
}

struct drumonset {
  double time;      // seconds
  double centroid;  // Hz
  kind k;
};

double centroidat(const std::vector<float> &x, double rate, double time) {
  const std::size_t from = std::size_t(std::max(0.0, time * rate));
  const std::size_t length = std::max<std::size_t>(16, std::size_t(kindspan * rate));
  std::size_t n = 1;
  while (n < 2 * length) n <<= 1;
  std::vector<double> p;
  powerof(x, from, length, n, p);
  double sum = 0, weighted = 0;
  for (std::size_t k = 1; k < p.size(); ++k) {
    const double hz = double(k) * rate / double(n);
    if (hz < 30) continue;
    sum += p[k];
    weighted += p[k] * hz;
  }
  return sum > 0 ? weighted / sum : 0;
}

void findonsets(const std::vector<float> &x, double rate, std::vector<drumonset> &out) {
  out.clear();
  if (x.size() < window) return;
  // Band edges in bins: from 60 Hz to the top, evenly on the mel scale
  // (2595 log10(1 + f / 700)), three bins a band at least.
  const double binhz = rate / double(window);
  auto mel = [](double hz) { return 2595 * std::log10(1 + hz / 700); };
  auto hzof = [](double m) { return 700 * (std::pow(10.0, m / 2595) - 1); };
  int edge[bands + 1];
  edge[0] = std::max(1, int(std::lround(60 / binhz)));
  for (int b = 1; b <= bands; ++b) {
    const double hz = hzof(mel(60) + (mel(rate / 2) - mel(60)) * b / bands);
    edge[b] = std::max(edge[b - 1] + 3, int(std::lround(hz / binhz)));
  }
  edge[bands] = std::min<int>(edge[bands], int(window / 2) + 1);
  const std::size_t windows = (x.size() - window) / hop + 1;
  std::vector<double> db(windows * bands), p;
  for (std::size_t w = 0; w < windows; ++w) {
    powerof(x, w * hop, window, window, p);
    for (int b = 0; b < bands; ++b) {
      double s = 0;
      int count = 0;
      for (int k = edge[b]; k < edge[b + 1] && k < int(p.size()); ++k, ++count) s += p[std::size_t(k)];
      db[w * bands + std::size_t(b)] = 10 * std::log10(std::max(floorpower, count > 0 ? s / count : 0));
    }
  }
  constexpr std::size_t back = window / hop;  // the window that ends where this one starts
  std::vector<double> flux(windows, 0);
  for (std::size_t w = back + 1; w < windows; ++w) {
    double f = 0;
    for (int b = 0; b < bands; ++b) {
      const double before = std::max(db[(w - back) * bands + std::size_t(b)], db[(w - back - 1) * bands + std::size_t(b)]);
      f += std::max(0.0, db[w * bands + std::size_t(b)] - before);
    }
    flux[w] = f / bands;
  }
  // The sound's start: the first windows against silence.
  for (std::size_t w = 0; w <= back && w < windows; ++w) {
    double f = 0;
    for (int b = 0; b < bands; ++b) f += db[w * bands + std::size_t(b)] - 10 * std::log10(floorpower);
    flux[w] = w == 0 ? f / bands : 0;
  }
  const std::size_t reach = std::size_t(nearby * rate / hop + 0.5);
  for (std::size_t w = 0; w < windows; ++w) {
    if (flux[w] < threshold) continue;
    bool peak = true;
    for (std::size_t v = w > reach ? w - reach : 0; v <= w + reach && v < windows && peak; ++v)
      if (flux[v] > flux[w] || (flux[v] == flux[w] && v < w)) peak = false;
    if (!peak) continue;
    const double time = double(w * hop) / rate;
    if (!out.empty() && time - out.back().time < gap) {
      if (flux[w] <= flux[std::size_t(out.back().time * rate / hop + 0.5)]) continue;
      out.pop_back();
    }
    out.push_back({time, 0, other});
  }
  for (drumonset &o : out) {
    o.centroid = centroidat(x, rate, o.time);
    o.k = ofcentroid(o.centroid);
  }
}

// --- matching ---

struct agreement {
  std::vector<char> heard, struck;  // onsets and hits matched
  std::vector<int> keyof;            // each onset's matched key, or -1
  int onsets = 0, hits = 0, matched = 0, kinds = 0;
  double median = 0;  // ms
  int table[4][4] = {};  // [drumonset kind][hit kind] of the matched
};

agreement agree(const std::vector<drumonset> &on, const std::vector<drumhit> &midi) {
  // Hits within 10 ms are one: the loudest's key.
  std::vector<drumhit> hits;
  for (const drumhit &h : midi) {
    if (!hits.empty() && h.time - hits.back().time < 0.010) {
      if (h.velocity > hits.back().velocity) {
        hits.back().key = h.key;
        hits.back().velocity = h.velocity;
      }
      continue;
    }
    hits.push_back(h);
  }
  agreement a;
  a.onsets = int(on.size());
  a.hits = int(hits.size());
  a.heard.assign(on.size(), 0);
  a.struck.assign(hits.size(), 0);
  a.keyof.assign(on.size(), -1);
  std::vector<double> distance;
  std::size_t j = 0;
  for (std::size_t i = 0; i < on.size(); ++i) {
    while (j < hits.size() && hits[j].time < on[i].time - 0.050) ++j;
    if (j >= hits.size() || hits[j].time > on[i].time + 0.050) continue;
    // The nearer of this hit and the next, unless the next drumonset is nearer
    // to this hit.
    std::size_t k = j;
    if (k + 1 < hits.size() && std::fabs(hits[k + 1].time - on[i].time) < std::fabs(hits[k].time - on[i].time) &&
        !(i + 1 < on.size() && std::fabs(on[i + 1].time - hits[k + 1].time) < std::fabs(on[i].time - hits[k + 1].time)))
      ++k;
    if (i + 1 < on.size() && std::fabs(on[i + 1].time - hits[k].time) < std::fabs(on[i].time - hits[k].time)) continue;
    ++a.matched;
    a.heard[i] = a.struck[k] = 1;
    a.keyof[i] = hits[k].key;
    const kind hk = ofkey(hits[k].key);
    a.kinds += hk == on[i].k;
    ++a.table[on[i].k][hk];
    distance.push_back(1000 * std::fabs(hits[k].time - on[i].time));
    j = k + 1;
  }
  if (!distance.empty()) {
    std::nth_element(distance.begin(), distance.begin() + long(distance.size() / 2), distance.end());
    a.median = distance[distance.size() / 2];
  }
  return a;
}

// --- reading ---

bool readym(const char *path, runstate &rs) {
  static workspace ws;
  static std::vector<unsigned char> file;
  if (!readfile(path, file)) {
    std::fprintf(stderr, "ymdrums: %s: cannot read\n", path);
    return false;
  }
  rs = runstate();
  rs.ws = &ws;
  fault f = openimage(rs, file.data(), file.size());
  if (f == fault::none) f = readdump(rs);
  if (f == fault::none) return true;
  std::fprintf(stderr, "ymdrums: %s: %s\n", path, ymscore_message(ymscore_fault(f)));
  return false;
}

void onsetsof(const runstate &rs, std::vector<drumonset> &out) {
  std::vector<float> sound;
  double rate = 0;
  chipdrumsound(rs, sound, &rate);
  findonsets(sound, rate, out);
}

// --- self-test ---

unsigned char planes[14][400];

// A dump of n frames of noise on channel A at period np, level levels(i).
template <class Levels, class Periods>
runstate noisedump(int n, Periods period, Levels level) {
  runstate rs;
  rs.frames = rs.n = n;
  std::memset(planes, 0, sizeof planes);
  for (int i = 0; i < n; ++i) {
    planes[6][i] = static_cast<unsigned char>(period(i));
    planes[7][i] = 0x37;  // the noise on A, every tone off
    planes[8][i] = static_cast<unsigned char>(level(i));
    planes[13][i] = 0xFF;
  }
  for (int k = 0; k < 14; ++k) rs.reg[k] = planes[k];
  return rs;
}

int selftest() {
  int failed = 0;
  auto check = [&failed](const char *what, double got, double lo, double hi) {
    const bool ok = got >= lo && got <= hi;
    std::printf("%-52s %8.2f  %s\n", what, got, ok ? "ok" : "FAILED");
    if (!ok) ++failed;
  };
  std::vector<drumonset> on;
  auto count = [&](const runstate &rs) {
    onsetsof(rs, on);
    return double(on.size());
  };
  auto constant = [](int v) { return [v](int) { return v; }; };
  check("silence: no onset", count(noisedump(100, constant(5), constant(0))), 0, 0);
  check("held noise from frame 10: one onset", count(noisedump(100, constant(5), [](int i) { return i < 10 ? 0 : 13; })), 1, 1);
  check("  at 0.2 s, within 5 ms", on.empty() ? -1 : on[0].time, 0.195, 0.205);
  check("a start and a rise of three levels every 20 frames: 6",
        count(noisedump(100, constant(5), [](int i) { return i % 20 < 10 ? 10 : 13; })), 6, 6);
  check("a wobble of one level: 1 onset", count(noisedump(200, constant(5), [](int i) { return 12 + i / 3 % 2; })), 1, 1);
  check("a rise of one level every 10 frames: 1 onset",
        count(noisedump(200, constant(5), [](int i) { return 11 + i / 10 % 2; })), 1, 1);
  check("a decay from 15 to 1: 1 onset", count(noisedump(100, constant(5), [](int i) { return std::max(1, 15 - i / 2); })), 1, 1);
  check("a start and period 1 to 31 every 20 frames: 6",
        count(noisedump(100, [](int i) { return i % 20 < 10 ? 1 : 31; }, constant(13))), 6, 6);
  check("period vibrato 5 and 6: 1 onset", count(noisedump(200, [](int i) { return 5 + i % 2; }, constant(13))), 1, 1);
  count(noisedump(50, constant(1), constant(15)));
  check("period 1: a hi-hat (kind 2)", on.empty() ? -1 : on[0].k, bright, bright);
  check("  its centroid, Hz", on.empty() ? -1 : on[0].centroid, 5000, 9000);
  count(noisedump(50, constant(31), constant(15)));
  check("period 31: a snare (kind 1)", on.empty() ? -1 : on[0].k, snare, snare);
  check("  its centroid, Hz", on.empty() ? -1 : on[0].centroid, 800, 4000);
  // The envelope: a decay of EP 625 (four frames) restarted every 10 frames.
  runstate e = noisedump(100, constant(5), constant(0x10));
  for (int i = 0; i < 100; ++i) {
    planes[11][i] = 0x71;
    planes[12][i] = 2;
    planes[13][i] = i % 10 == 0 ? 0 : 0xFF;
  }
  check("a decaying envelope restarted every 10 frames: 10", count(e), 10, 10);
  // Matching.
  std::vector<drumonset> three = {{1.0, 0, snare}, {2.0, 0, bright}, {3.0, 0, kick}};
  std::vector<drumhit> hits = {{1.02, 38, 100}, {2.06, 42, 100}, {2.995, 42, 100}, {3.0, 36, 127}, {5, 36, 127}};
  const agreement a = agree(three, hits);
  check("matched within 50 ms, hits within 10 ms as one", a.matched, 2, 2);
  check("  the loudest's kind", a.kinds, 2, 2);
  check("  hits counted", a.hits, 4, 4);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--selftest") == 0) return selftest();
  if (argc == 3 && std::strcmp(argv[1], "--onsets") == 0) {
    runstate rs;
    if (!readym(argv[2], rs)) return 1;
    std::vector<drumonset> on;
    onsetsof(rs, on);
    for (const drumonset &o : on) std::printf("%.4f %.0f %s\n", o.time, o.centroid, kindnames[o.k]);
    return 0;
  }
  const bool misses = argc == 4 && std::strcmp(argv[1], "--misses") == 0;
  if (misses) ++argv, --argc;
  if (argc != 3) {
    std::fprintf(stderr, "usage: ymdrums [--misses] FILE.ym FILE.mid | --onsets FILE.ym | --selftest\n");
    return 2;
  }
  runstate rs;
  if (!readym(argv[1], rs)) return 1;
  std::vector<unsigned char> midi;
  if (!readfile(argv[2], midi)) {
    std::fprintf(stderr, "ymdrums: %s: cannot read\n", argv[2]);
    return 1;
  }
  std::vector<drumhit> hits;
  const char *why = "";
  if (!mididrums(midi.data(), midi.size(), hits, &why)) {
    std::fprintf(stderr, "ymdrums: %s: %s\n", argv[2], why);
    return 1;
  }
  std::vector<drumonset> on;
  onsetsof(rs, on);
  const agreement a = agree(on, hits);
  if (misses) {
    const double rate = framerate(rs);
    for (std::size_t i = 0; i < on.size(); ++i)
      if (!a.heard[i])
        std::printf("onset %.4f frame %.1f %s %.0f\n", on[i].time, on[i].time * rate, kindnames[on[i].k], on[i].centroid);
      else if (ofkey(a.keyof[i]) != on[i].k)
        std::printf("kind %.4f frame %.1f %s %.0f key %d\n", on[i].time, on[i].time * rate, kindnames[on[i].k],
                    on[i].centroid, a.keyof[i]);
    std::vector<drumhit> merged;
    for (const drumhit &h : hits)
      if (merged.empty() || h.time - merged.back().time >= 0.010) merged.push_back(h);
    for (std::size_t k = 0; k < merged.size() && k < a.struck.size(); ++k)
      if (!a.struck[k]) std::printf("hit %.4f frame %.1f key %d\n", merged[k].time, merged[k].time * rate, merged[k].key);
    return 0;
  }
  const double p = a.hits > 0 ? double(a.matched) / a.hits : 1, r = a.onsets > 0 ? double(a.matched) / a.onsets : 1;
  std::printf("%d %d %d %d %.1f %.4f %.4f %.4f", a.onsets, a.hits, a.matched, a.kinds, a.median, p, r,
              p + r > 0 ? 2 * p * r / (p + r) : 0);
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 4; ++y) std::printf(" %d", a.table[x][y]);
  std::printf("\n");
  return 0;
}
