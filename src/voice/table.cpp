// The period-to-note tables, built once per file for its chip's clock, so
// that a key costs one indexed read during the tracks.
#include <cmath>

#include "core.h"

namespace ymscore {

namespace {

// Period p sounds at C / (16 p) Hz on a chip clocked at C Hz, and key 69 is
// A at 440 Hz, so its exact key is x = 12 log2(C / (16 p 440)) + 69.
double exactkey(double hz, int p) { return 12.0 * std::log2(hz / (16.0 * 440.0 * p)) + 69.0; }

// The key of x: rounded, with a fraction of exactly one half rounding
// down; keys outside 31 to 96 become 1.
int32_t keyof(double x) {
  auto key = int32_t(x);
  if (x - key > 0.5) ++key;
  return key < 31 || key > 96 ? 1 : key;
}

// At 2 MHz x falls as p grows: the periods of key k or above are those
// below the one where x = k - 1/2. This is the first period whose key is
// below k.
int firstbelow(int key) { return int(std::ceil(3125.0 / 11.0 / std::exp2((key - 0.5 - 69.0) / 12.0))); }

}  // namespace

// Each key owns one run of periods. At 2 MHz, the chip of nearly every
// file, 67 borders place all 4,095 keys: no period comes within 0.0002 of a
// border in x, far beyond the error of a double, so the table is exactly
// the one that rounding x for every period gives. Other clocks round x for
// every period. A run of several files of one clock builds them once. The
// exact pitches (a logarithm a period) are built only where they are asked
// for or needed for the keys.
void buildtable(workspace &ws, uint32_t clock, bool pitches) {
  if (clock == 0) clock = 2000000;
  const double hz = double(clock);
  double *pitch = ws.pitch;
  if ((pitches || hz != 2000000.0) && clock != ws.pitchfor) {
    ws.pitchfor = clock;
    pitch[0] = 0;
    for (int p = 1; p < 4096; ++p) pitch[p] = exactkey(hz, p);
  }
  if (clock == ws.builtfor) return;
  ws.builtfor = clock;
  int32_t *t = ws.t;
  t[0] = 0;
  if (hz != 2000000.0) {
    for (int p = 1; p < 4096; ++p) t[p] = keyof(pitch[p]);
    return;
  }
  int p = 1;
  for (int end = firstbelow(97); p < end; ++p) t[p] = 1;
  for (int key = 96; key >= 31; --key)
    for (int end = firstbelow(key); p < end; ++p) t[p] = key;
  for (; p < 4096; ++p) t[p] = 1;
}

}  // namespace ymscore
