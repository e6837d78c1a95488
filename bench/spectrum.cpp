// Log-frequency spectra of the square waves of one frame, and their match.
#include <cmath>
#include <cstring>

#include "likeness.h"

namespace {

constexpr int perkey = 4;                  // bins a semitone
constexpr int topkey = 136;                // about 20 kHz: partials above it are not heard
constexpr int bins = topkey * perkey + 1;  // keys 0 to topkey
constexpr double sigma = 0.5;              // semitones: how wide a partial is heard
constexpr int reach = 2 * perkey;          // bins either side a partial reaches (4 sigma)
constexpr int steps = 256;                 // kernel table steps a bin

// The kernel, g(u) = exp(-u^2 / (2 sigma^2)) for u bins from the partial,
// tabulated for |u| up to reach + 1.
double kernel[(reach + 1) * steps + 1];

void buildkernel() {
  if (kernel[0] == 1) return;
  for (int j = 0; j <= (reach + 1) * steps; ++j) {
    const double u = double(j) / steps / perkey;  // semitones
    kernel[j] = std::exp(-u * u / (2 * sigma * sigma));
  }
}

struct spectrum {
  double e[bins];   // energy in each bin
  int lo = bins, hi = -1;  // bins touched
  double total = 0;        // energy of the partials heard
};

// A square wave's odd partials 1, 3, 5, 7 at amplitude 1/k, each heard as a
// Gaussian of sigma semitones on the key axis. Energies of partials add.
// An envelope's waveform (timbre 1 or 2) adds partials 1 to 7 as timbre()
// gives them.
void addtone(spectrum &s, double key, double amp, int kind) {
  static const double above[7] = {0, 12, 12 * std::log2(3.0), 24, 12 * std::log2(5.0), 12 * std::log2(6.0),
                                  12 * std::log2(7.0)};
  const double *partial = kind == 0 ? nullptr : timbre(kind);
  for (int h = 0; h < 7; ++h) {
    const double a = partial ? amp * partial[h] : h % 2 == 0 ? amp / (h + 1) : 0;
    if (a == 0) continue;
    const double p = (key + above[h]) * perkey;  // in bins
    if (!(p > -reach && p < bins - 1 + reach)) continue;
    s.total += a * a;
    const int from = std::max(0, int(std::ceil(p)) - reach), to = std::min(bins - 1, int(std::floor(p)) + reach);
    for (int b = from; b <= to; ++b) {
      const double g = a * kernel[int(std::fabs(b - p) * steps + 0.5)];
      s.e[b] += g * g;
    }
    if (from < s.lo) s.lo = from;
    if (to > s.hi) s.hi = to;
  }
}

void clear(spectrum &s) {
  if (s.hi >= s.lo) std::memset(s.e + s.lo, 0, sizeof(double) * std::size_t(s.hi - s.lo + 1));
  s.lo = bins;
  s.hi = -1;
  s.total = 0;
}

spectrum sa, sb;

}  // namespace

likeness compare(const std::vector<tone> &a, unsigned maska, const std::vector<tone> &b, unsigned maskb, int32_t frames) {
  buildkernel();
  clear(sa);
  clear(sb);
  // Per frame: the cosine of the two amplitude spectra (0 when one is
  // silent) and the two loudnesses, loudness going as energy^0.3.
  struct heard {
    double cosine, la, lb;
  };
  std::vector<heard> h;
  double suma = 0, sumb = 0;
  std::size_t ia = 0, ib = 0;
  for (int32_t i = 0; i < frames; ++i) {
    for (; ia < a.size() && a[ia].frame == i; ++ia)
      if (maska >> a[ia].ch & 1) addtone(sa, a[ia].key, a[ia].amp, a[ia].timbre);
    for (; ib < b.size() && b[ib].frame == i; ++ib)
      if (maskb >> b[ib].ch & 1) addtone(sb, b[ib].key, b[ib].amp, b[ib].timbre);
    if (sa.total > 0 || sb.total > 0) {
      double dot = 0, na = 0, nb = 0;
      const int lo = std::min(sa.lo, sb.lo), hi = std::max(sa.hi, sb.hi);
      for (int k = lo; k <= hi; ++k) {
        na += sa.e[k];
        nb += sb.e[k];
        if (sa.e[k] > 0 && sb.e[k] > 0) dot += std::sqrt(sa.e[k] * sb.e[k]);
      }
      const double cosine = na > 0 && nb > 0 ? dot / std::sqrt(na * nb) : 0;
      h.push_back({cosine, std::pow(sa.total, 0.3), std::pow(sb.total, 0.3)});
      if (sa.total > 0 && sb.total > 0) {
        suma += h.back().la;
        sumb += h.back().lb;
      }
    }
    clear(sa);
    clear(sb);
  }
  // b on a's scale: the playback volume is nobody's choice, so b's
  // loudness is scaled by the ratio of the two mean loudnesses over the
  // frames where both sound.
  const double gain = suma > 0 && sumb > 0 ? suma / sumb : 1;
  double weight = 0, score = 0, pitch = 0, loud = 0;
  for (const heard &f : h) {
    const double lb = f.lb * gain;
    const double w = std::max(f.la, lb), ratio = std::min(f.la, lb) / w;
    weight += w;
    score += w * f.cosine * ratio;
    pitch += w * f.cosine;
    loud += w * ratio;
  }
  likeness r;
  r.heard = int32_t(h.size());
  r.gain = gain;
  if (weight > 0) {
    r.score = score / weight;
    r.pitch = pitch / weight;
    r.loudness = loud / weight;
  }
  return r;
}
