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

// The noise and the sample drums alone, as the chip plays them: the tones
// off, and a channel silent wherever its noise is off. The counters run at
// clock / 16 (a tick): the noise generator, a 17-bit shift register whose
// new bit is bit 0 xor bit 3, shifts every NP ticks (NP = r6's five bits, 0
// counting as 1), and each channel whose noise is on (register 7, bit 3 + c
// clear) gives its amplitude (its level, or the envelope's, stepped every EP
// ticks by the generator of chipenvelope.cpp) while the register's bit 0 is
// 1. A voice playing a digidrum gives the sample's level instead, a byte a
// tick of its timer, and no noise. What is heard is the sound's swing, not
// its mean: the noise swings half its amplitude either way, a sample about
// the level it ends on, so that a channel falling silent makes no click of
// its own. The mix is the sum of the three; four
// ticks are averaged into each sample of the output, at clock / 64 Hz. The
// old format's built-in drums are the player's own samples, not the
// file's: they are not heard.
void chipdrumsound(const runstate &rs, std::vector<float> &out, double *rate) {
  const double clock = chipclock(rs), frames = framerate(rs), tickhz = clock / 16;
  constexpr int down = 4;
  *rate = tickhz / down;
  const bool ym2 = rs.format == ymformat::ym2;
  std::vector<sampleplay> plays;
  chipsamples(rs, plays);
  double amp[16];
  for (int l = 0; l < 16; ++l) amp[l] = levelamp(l);
  for (sampleplay &s : plays)
    if (s.length > 0) {
      const unsigned char b = s.flip ? s.bytes[s.length - 1] ^ 0x80 : s.bytes[s.length - 1];
      s.rest = s.fourbit ? amp[b & 15] : b / 255.0;
    }
  std::size_t nextplay = 0;
  struct playing {
    const sampleplay *s = nullptr;
    uint64_t from = 0;  // tick it started
  } voice[3];
  envgenerator g;
  g.restart(0);
  uint32_t ym2period = 0, lfsr = 1, count = 0, into = 0;
  const uint64_t total = uint64_t(std::llround(rs.frames * tickhz / frames));
  out.clear();
  out.reserve(std::size_t(total / down + 1));
  double sum = 0;
  int summed = 0;
  for (int32_t i = 0; i < rs.frames; ++i) {
    const unsigned char r13 = rs.reg[13][i];
    if (r13 != 0xFF) {
      g.restart(ym2 ? 10 : r13 & 15);
      into = 0;
      if (ym2) ym2period = rs.reg[11][i];
    }
    uint32_t ep = ym2 ? ym2period : uint32_t(rs.reg[12][i]) << 8 | rs.reg[11][i];
    if (ep == 0) ep = 1;
    uint32_t np = rs.reg[6][i] & 31;
    if (np == 0) np = 1;
    const uint64_t from = uint64_t(std::llround(i * tickhz / frames)), to = uint64_t(std::llround((i + 1) * tickhz / frames));
    for (; nextplay < plays.size() && plays[nextplay].frame <= i; ++nextplay)
      if (plays[nextplay].frame == i) voice[plays[nextplay].voice] = {&plays[nextplay], from};
    bool noisy[3], enveloped[3];
    double fixed[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned a = rs.reg[8 + c][i];
      noisy[c] = (rs.reg[7][i] & (8u << c)) == 0;
      enveloped[c] = (a & 0x10) != 0;
      fixed[c] = amp[a & 15];
    }
    for (uint64_t t = from; t < to; ++t) {
      if (++count >= np) {
        count = 0;
        const uint32_t bit = (lfsr ^ lfsr >> 3) & 1;
        lfsr = lfsr >> 1 | bit << 16;
      }
      if (!g.holding && ++into >= ep) {
        into = 0;
        g.advance();
      }
      double x = 0;
      for (int c = 0; c < 3; ++c) {
        if (voice[c].s != nullptr) {
          const sampleplay &s = *voice[c].s;
          const uint64_t at = uint64_t(double(t - voice[c].from) * s.hz / tickhz);
          if (at < s.length) {
            unsigned char b = s.bytes[at];
            if (s.flip) b ^= 0x80;
            x += (s.fourbit ? amp[b & 15] : b / 255.0) - s.rest;
            continue;
          }
          voice[c].s = nullptr;
        }
        if (noisy[c]) x += ((lfsr & 1) ? 0.5 : -0.5) * (enveloped[c] ? amp[g.level()] : fixed[c]);
      }
      sum += x;
      if (++summed == down) {
        out.push_back(float(sum / down));
        sum = 0;
        summed = 0;
      }
    }
  }
}
