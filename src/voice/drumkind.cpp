// A digidrum's key, from the energy-weighted mean frequency of its attack,
// what the ear takes for the drum. A thud's energy lies low, a snare's
// body and rattle in the middle, and the noise of hi-hats and cymbals,
// spread evenly up to half the rate, near a quarter of the rate.
#include "drumkind.h"

#include <cmath>
#include <complex>
#include <cstring>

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

// The attack: 40 ms, at most this many bytes.
constexpr double attack = 0.040;
constexpr int32_t mostbytes = attackmost;

// The bytes of the attack, length at least 2.
int32_t attackbytes(int32_t length, double rate) {
  int32_t count = int32_t(std::lround(attack * rate));
  if (count > length) count = length;
  if (count > mostbytes) count = mostbytes;
  if (count < 2) count = 2;
  return count;
}

// In place, n a power of two.
void fft(std::complex<double> *a, std::size_t n) {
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

}  // namespace

double samplehz(const unsigned char *bytes, int32_t length, bool fourbit, double rate, samplememo *memo) {
  if (length < 2 || !(rate > 0)) return -1;
  const int32_t count = attackbytes(length, rate);
  double mean = 0;
  for (int32_t i = 0; i < count; ++i) mean += amplitude(bytes[i], fourbit);
  mean /= count;
  // Through a Hann window, twice as many points as bytes: bins of rate /
  // (2 count) Hz at most.
  std::size_t n = 1;
  while (n < 2 * std::size_t(count)) n <<= 1;
  std::complex<double> a[2 * mostbytes];  // 64 KiB on the stack: nothing to allocate
  if (memo != nullptr) {
    if (count != memo->windowed) {
      for (int32_t i = 0; i < count; ++i) memo->window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / count);
      memo->windowed = count;
    }
    const double *const window = memo->window;
    for (int32_t i = 0; i < count; ++i) a[std::size_t(i)] = window[i] * (amplitude(bytes[i], fourbit) - mean);
  } else {
    for (int32_t i = 0; i < count; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / count);
      a[std::size_t(i)] = w * (amplitude(bytes[i], fourbit) - mean);
    }
  }
  for (std::size_t k = std::size_t(count); k < n; ++k) a[k] = 0;
  fft(a, n);
  double energy = 0, weighted = 0;
  for (std::size_t k = 1; k <= n / 2; ++k) {
    const double hz = double(k) * rate / double(n);
    if (hz < 30) continue;
    const double e = std::norm(a[k]);
    energy += e;
    weighted += e * hz;
  }
  if (!(energy > 1e-12)) return -1;
  return weighted / energy;
}

namespace {

int keyof(const unsigned char *bytes, int32_t length, bool fourbit, double rate, samplememo *memo) {
  const double hz = samplehz(bytes, length, fourbit, rate, memo);
  if (hz < 0) return 0;
  if (hz < 800) return bassdrum;
  if (hz < 0.2 * rate && hz < 4000) return snare;
  return length >= 0.2 * rate ? crashcymbal : closedhihat;
}

}  // namespace

int samplekey(const unsigned char *bytes, int32_t length, bool fourbit, double rate, samplememo *memo) {
  if (length < 2 || !(rate > 0)) return 0;
  if (memo == nullptr) return keyof(bytes, length, fourbit, rate, nullptr);
  const int32_t count = attackbytes(length, rate);
  for (const samplememo::entry &m : memo->kept)
    if (m.count == count && m.length == length && m.rate == rate && m.fourbit == fourbit &&
        std::memcmp(m.attack, bytes, std::size_t(count)) == 0)
      return m.key;
  const int key = keyof(bytes, length, fourbit, rate, memo);
  samplememo::entry &m = memo->kept[memo->oldest];
  memo->oldest = (memo->oldest + 1) % samplememo::entries;
  m.length = length;
  m.count = count;
  m.rate = rate;
  m.fourbit = fourbit;
  m.key = key;
  std::memcpy(m.attack, bytes, std::size_t(count));
  return key;
}

}  // namespace ymscore
