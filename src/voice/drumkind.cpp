// A digidrum's key. The mean frequency tells the drums of a kit apart:
// measured on the corpus's samples at their usual rate of about 6 kHz,
// bass drums lie at 160 to 430 Hz, snares at 500 to 1,100 Hz, the noise of
// hi-hats and cymbals near a quarter of the rate and above 1,300 Hz.
#include "drumkind.h"

#include <cmath>

namespace ymscore {

namespace {

// A byte's amplitude: through the chip's levels, or as it stands.
struct amplitudes {
  double v[2][256];
  amplitudes() {
    for (int b = 0; b < 256; ++b) {
      v[0][b] = b / 255.0;
      v[1][b] = (b & 15) == 0 ? 0 : std::pow(10.0, -0.15 * (15 - (b & 15)));
    }
  }
};

double amplitude(unsigned char b, bool fourbit) {
  static const amplitudes table;
  return table.v[fourbit][b];
}

}  // namespace

double samplehz(const unsigned char *bytes, int32_t length, bool fourbit, double rate) {
  if (length < 2) return -1;
  double mean = 0;
  for (int32_t i = 0; i < length; ++i) mean += amplitude(bytes[i], fourbit);
  mean /= length;
  double energy = 0, steps = 0, before = amplitude(bytes[0], fourbit) - mean;
  energy = before * before;
  for (int32_t i = 1; i < length; ++i) {
    const double x = amplitude(bytes[i], fourbit) - mean;
    energy += x * x;
    steps += (x - before) * (x - before);
    before = x;
  }
  if (!(energy > 1e-12)) return -1;
  // Per sample: steps over length - 1 pairs, energy over length samples.
  const double c = 1 - steps / (length - 1) / (2 * energy / length);
  return rate * std::acos(c < -1 ? -1 : c > 1 ? 1 : c) / (2 * M_PI);
}

int samplekey(const unsigned char *bytes, int32_t length, bool fourbit, double rate) {
  const double hz = samplehz(bytes, length, fourbit, rate);
  if (hz < 0) return 0;
  if (hz < 450) return bassdrum;
  if (hz < 1250) return snare;
  return length >= 0.2 * rate ? crashcymbal : closedhihat;
}

}  // namespace ymscore
