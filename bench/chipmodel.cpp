// A model of the chip's three channels, straight from the register values:
// tones as square waves, the envelope through the measure's own generator
// (chipenvelope.cpp), the voices that play digidrums silent; no noise, no
// timer voices.
#include <cmath>

#include "likeness.h"

double levelamp(int level) { return level <= 0 ? 0 : std::pow(10.0, -3.0 * (15 - level) / 20.0); }

double framerate(const runstate &rs) { return rs.rate == 0 ? 50.0 : double(rs.rate); }

double chipclock(const runstate &rs) { return rs.clock == 0 ? 2000000.0 : double(rs.clock); }

namespace {

// The Fourier series of one turn of a repeating envelope: 16 steps of a
// saw, or 32 of a triangle, each step's level held for its length. Step j
// of n contributes a_j (1/n) sinc(k/n) e^(-2 pi i k (j + 1/2) / n) to the
// k-th coefficient; a partial's amplitude is twice the coefficient's size.
// A square between 0 and 1 has a fundamental of 2 / pi.
struct timbres {
  double partial[3][7] = {};
  timbres() {
    for (int kind = 1; kind <= 2; ++kind) {
      const int n = kind == 1 ? 16 : 32;
      for (int k = 1; k <= 7; ++k) {
        double re = 0, im = 0;
        for (int j = 0; j < n; ++j) {
          const int level = kind == 1 ? j : j < 16 ? j : 31 - j;
          const double angle = -2 * M_PI * k * (j + 0.5) / n;
          re += levelamp(level) * std::cos(angle);
          im += levelamp(level) * std::sin(angle);
        }
        const double x = M_PI * k / n, sinc = std::sin(x) / x;
        partial[kind][k - 1] = 2 * std::hypot(re, im) / n * sinc / (2 / M_PI);
      }
    }
  }
};

}  // namespace

const double *timbre(int kind) {
  static const timbres t;
  return t.partial[kind];
}

// Channel c in frame i, tone on in the mixer (register 7, bit c clear) and
// period above 0: a square at clock / (16 period) Hz, at its level, or at
// the envelope's amplitude where its envelope bit is set. Tone and noise
// off, envelope bit set and the envelope repeating at pitchedhz or more:
// the envelope's own waveform at its repeat frequency. In the old drum
// format a set bit 7 of r10 plays a drum on channel C, tone and noise off;
// in YM5 and YM6 a voice playing a digidrum sounds neither (chipeffects.cpp).
void chiptones(const runstate &rs, std::vector<tone> &out) {
  const double clock = chipclock(rs);
  std::vector<envframe> env;
  chipenvelope(rs, env);
  std::vector<unsigned char> sampled;
  chipdigidrums(rs, sampled);
  for (int32_t i = 0; i < rs.frames; ++i) {
    const envframe &e = env[std::size_t(i)];
    for (int c = 0; c < 3; ++c) {
      const unsigned a = rs.reg[8 + c][i];
      if (rs.format == ymformat::ym2 && c == 2 && (a & 0x80)) continue;
      if (sampled[std::size_t(i)] >> c & 1) continue;
      const bool enveloped = a & 0x10;
      if (rs.reg[7][i] & (1u << c)) {
        if (enveloped && (rs.reg[7][i] & (8u << c)) && e.hz >= pitchedhz)
          out.push_back({i, c, 69 + 12 * std::log2(e.hz / 440), 1, e.timbre});
        continue;
      }
      const double amp = enveloped ? e.amp : levelamp(int(a & 15));
      const unsigned period = unsigned(rs.reg[2 * c + 1][i] & 15) << 8 | rs.reg[2 * c][i];
      if (amp <= 0 || period == 0) continue;
      const double f = clock / (16.0 * period);
      out.push_back({i, c, 69 + 12 * std::log2(f / 440), amp});
    }
  }
}
