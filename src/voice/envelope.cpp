// The envelope generator: sixteen steps a ramp, one step every 16 EP clock
// cycles, so a ramp lasts 256 EP / C seconds. The shape's four bits are
// CONT (8), ATT (4), ALT (2) and HOLD (1): the first ramp rises with ATT and
// falls without it; without CONT the level then stays at 0; with HOLD it
// stays where the ramp ended, flipped by ALT; otherwise the ramp repeats,
// reversed every other time with ALT.
//
// The position is counted in steps since the last restart, in fixed
// point: a frame moves it by C / (16 EP R). The loudness of a frame is
// the mean of the step energies over the part of the waveform the frame
// covers, found from the waveform's running sum of energy, so a frame costs
// the same whatever the period.
#include "envelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ymscore {

namespace {

// The energy of a level, 3 dB a step below 15; level 0 is silent.
double energyof(int level) { return level == 0 ? 0 : std::pow(10.0, -0.3 * (15 - level)); }

// One shape's waveform over its first two ramps, its running sum of
// energy, its repeat in steps (0 for a shape that holds after the first
// ramp) and the level it holds.
struct waveform {
  double e[32];
  double sum[33];  // sum[k]: the energy of steps 0 to k - 1
  int repeat;
  int hold;
};

struct shapes {
  waveform w[16];
  double threshold[16];  // threshold[l]: the least mean energy rounding to level l (l >= 1)
};

shapes buildshapes() {
  shapes s{};
  for (int shape = 0; shape < 16; ++shape) {
    waveform &w = s.w[shape];
    const bool cont = (shape & 8) != 0, att = (shape & 4) != 0, alt = (shape & 2) != 0, hold = (shape & 1) != 0;
    w.repeat = !cont || hold ? 0 : alt ? 32 : 16;
    w.hold = !cont ? 0 : (att != alt) ? 15 : 0;
    for (int k = 0; k < 32; ++k) {
      int level;
      if (k < 16) level = att ? k : 15 - k;
      else if (w.repeat == 0) level = w.hold;
      else if (w.repeat == 16) level = att ? k - 16 : 31 - k;
      else level = att ? 31 - k : k - 16;
      w.e[k] = energyof(level);
      w.sum[k + 1] = w.sum[k] + w.e[k];
    }
  }
  s.threshold[0] = 0;
  for (int l = 1; l < 16; ++l) s.threshold[l] = std::pow(10.0, -0.3 * (15 - l) - 0.15);
  return s;
}

const shapes &table() {
  static const shapes s = buildshapes();
  return s;
}

// The energy of the waveform from its start to position p (steps).
double energyto(const waveform &w, double p) {
  if (w.repeat == 0) {
    if (p >= 16) return w.sum[16] + (p - 16) * w.e[16];
    const int k = int(p);
    return w.sum[k] + (p - k) * w.e[k];
  }
  const double turns = std::floor(p / w.repeat);
  const double r = p - turns * w.repeat;
  int k = int(r);
  if (k >= w.repeat) k = w.repeat - 1;  // r just below repeat, rounded up
  return turns * w.sum[w.repeat] + w.sum[k] + (r - k) * w.e[k];
}

// The level whose threshold the energy reaches, by halving: 0 to 15.
int levelfor(const shapes &s, double energy) {
  int l = 0;
  for (int step = 8; step > 0; step >>= 1)
    if (l + step <= 15 && energy >= s.threshold[l + step]) l += step;
  return l;
}

// The end of the run of frames from k - 1: the first frame from k on that
// writes the shape or (but with ym2) another period, or n. Eight frames at
// a time in one word each plane.
int32_t runend(const unsigned char *r11, const unsigned char *r12, const unsigned char *r13, int32_t k, int32_t n,
               bool ym2) {
  const unsigned char lo = r11[k - 1], hi = r12[k - 1];
  // Most runs are short: the next frame first, on its own.
  if (k < n && (r13[k] != 0xFF || (!ym2 && (r11[k] != lo || r12[k] != hi)))) return k;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr uint64_t ones = 0x0101010101010101u;
  const uint64_t mask = ym2 ? 0 : ~uint64_t(0), wantlo = lo * ones, wanthi = hi * ones;
  for (; k + 8 <= n; k += 8) {
    uint64_t a, b, c;
    std::memcpy(&a, r11 + k, 8);
    std::memcpy(&b, r12 + k, 8);
    std::memcpy(&c, r13 + k, 8);
    const uint64_t other = ~c | (((a ^ wantlo) | (b ^ wanthi)) & mask);  // a byte not 0 where the run ends
    if (other != 0) return k + int32_t(__builtin_ctzll(other) / 8);
  }
#endif
  if (ym2) {
    while (k < n && r13[k] == 0xFF) ++k;
  } else {
    while (k < n && r13[k] == 0xFF && r11[k] == lo && r12[k] == hi) ++k;
  }
  return k;
}

}  // namespace

double envelopehz(int shape, uint32_t ep, uint32_t clock) {
  const waveform &w = table().w[shape & 15];
  if (w.repeat == 0) return 0;
  const double c = clock == 0 ? 2000000.0 : double(clock);
  return c / (16.0 * w.repeat * (ep == 0 ? 1 : ep));
}

void envelopeframes(const unsigned char *r11, const unsigned char *r12, const unsigned char *r13, int32_t n,
                    uint32_t clock, uint32_t rate, bool ym2, unsigned char *state, uint16_t *tone) {
  const shapes &s = table();
  const double c = clock == 0 ? 2000000.0 : double(clock);
  const double r = rate == 0 ? 50.0 : double(rate);
  // The position in 2^-32 steps: a repeat of 16 or 32 steps turns by a mask.
  constexpr double one = 4294967296.0;
  constexpr uint64_t held16 = uint64_t(16) << 32;
  // As after a reset: shape 0 just written, period 0.
  int shape = 0;
  uint64_t p = 0;
  uint32_t held = 0;  // the old drum format's period, set only with a shape
  // What depends on the period and the shape only: the steps a frame,
  // whether the shape buzzes, and its tone; kept for the periods last met,
  // one a slot by the period's low bits, as a song returns to its few.
  struct perperiod {
    uint32_t ep;  // 0: empty
    int shape;
    double d;
    uint64_t step;
    bool buzzes;
    uint16_t buzztone;
  };
  perperiod seen[16] = {};
  // A run of frames at once: from a frame to the next that writes the
  // shape or (but in the old drum format) another period.
  for (int32_t i = 0; i < n;) {
    if (r13[i] != 0xFF) {
      shape = ym2 ? 10 : r13[i] & 15;
      p = 0;
      if (ym2) held = r11[i];
    }
    const uint32_t raw = ym2 ? held : uint32_t(r12[i]) << 8 | r11[i];
    const int32_t k = runend(r11, r12, r13, i + 1, n, ym2);
    const uint32_t ep = raw == 0 ? 1 : raw;
    const waveform &w = s.w[shape];
    perperiod &v = seen[ep & 15];
    if (v.ep != ep || v.shape != shape) {
      v.ep = ep;
      v.shape = shape;
      v.d = c / (16.0 * ep * r);
      v.step = uint64_t(v.d * one + 0.5);
      v.buzzes = w.repeat != 0 && c >= buzzhz * 16.0 * w.repeat * ep;
      const uint32_t t = uint32_t(w.repeat) * ep;
      v.buzztone = static_cast<uint16_t>(t > 0xFFFF ? 0xFFFF : t);
    }
    const double d = v.d;
    const uint64_t step = v.step;
    const bool buzzes = v.buzzes;
    const uint16_t buzztone = v.buzztone;
    const uint64_t frames = uint64_t(k - i);
    if (buzzes) {  // the same in every frame; the position turns on (a repeating shape: by a mask)
      for (int32_t j = i; j < k; ++j) {
        state[j] = buzzlevel | envbuzz;
        tone[j] = buzztone;
      }
      p = (p + step * frames) & ((uint64_t(w.repeat) << 32) - 1);
      i = k;
      continue;
    }
    for (; i < k; ++i) {
      unsigned char level = 0;
      if (w.repeat == 0 && w.hold == 0 && p >= held16) {
        level = envdead;
      } else if (state[i] != 0) {
        const double from = double(p) / one;
        level = static_cast<unsigned char>(levelfor(s, (energyto(w, from + d) - energyto(w, from)) / d));
      }
      state[i] = level;
      tone[i] = 0;  // the tone is 0 but where the envelope buzzes
      // Onwards: a held shape stays at 16 steps, a repeating one turns.
      if (w.repeat == 0) {
        p = p + step < held16 ? p + step : held16;
      } else {
        p = (p + step) & ((uint64_t(w.repeat) << 32) - 1);
      }
    }
  }
}

}  // namespace ymscore
