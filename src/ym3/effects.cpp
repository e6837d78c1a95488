// The effect slots of YM5 and YM6 frames, as far as the digidrums go.
#include "effects.h"

#include <cstring>

namespace ymscore {

double timerhz(int prescale, int count) {
  static const int divide[8] = {0, 4, 10, 16, 50, 64, 100, 200};
  if (prescale <= 0 || prescale > 7 || count <= 0) return 0;
  return 2457600.0 / (double(divide[prescale]) * count);
}

int32_t findsamplestarts(const unsigned char *data, uint64_t avail, bool interleaved, bool ym6, int32_t n,
                         int32_t drums, samplestart *out) {
  auto reg = [&](int r, int32_t f) -> unsigned {
    const uint64_t at = interleaved ? uint64_t(r) * uint64_t(n) + uint64_t(f) : 16 * uint64_t(f) + uint64_t(r);
    return at < avail ? data[at] : 0;
  };
  // Interleaved, r1 and r3 lie in two planes: eight frames at a time, the
  // frames where neither starts an effect on a voice are passed over.
  const bool planes = interleaved && uint64_t(4) * uint64_t(n) <= avail;
  const unsigned char *const r1 = data + n, *const r3 = data + 3 * std::size_t(n);
  int32_t count = 0;
  for (int32_t f = 0; f < n; ++f) {
    if (planes && f + 8 <= n) {
      uint64_t a, b;
      std::memcpy(&a, r1 + f, 8);
      std::memcpy(&b, r3 + f, 8);
      if (((a | b) & 0x3030303030303030u) == 0) {
        f += 7;
        continue;
      }
    }
    for (int slot = 0; slot < 2; ++slot) {
      const unsigned code = reg(slot == 0 ? 1 : 3, f);
      const int voice = int(code >> 4 & 3);
      if (voice == 0) continue;
      const bool digidrum = ym6 ? (code >> 6) == 1 : slot == 1;
      if (!digidrum) continue;
      const double hz = timerhz(int(reg(slot == 0 ? 6 : 8, f) >> 5), int(reg(slot == 0 ? 14 : 15, f)));
      const int32_t sample = int32_t(reg(8 + voice - 1, f) & 31);
      if (hz == 0 || sample >= drums) continue;
      out[count++] = {f, sample, float(hz), voice - 1};
    }
  }
  return count;
}

}  // namespace ymscore
