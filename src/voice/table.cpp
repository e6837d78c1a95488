// The period-to-note table: one logarithm per tone period, once per run, so
// that a key costs one indexed read during the tracks.
#include <cmath>

#include "ymscore.h"

int32_t t[4096];

// Period p sounds at 125,000 / p Hz on a 2 MHz chip; key 69 is A at 440 Hz.
// Keys outside 31 to 96 become 1. A fraction of exactly one half rounds down.
void buildtable() {
  t[0] = 0;
  for (int p = 1; p < 4096; ++p) {
    double x = 12.0 * std::log(3125.0 / (11.0 * p)) / std::log(2.0) + 69.0;
    int32_t key = static_cast<int32_t>(x);
    if (x - key > 0.5) ++key;
    t[p] = (key < 31 || key > 96) ? 1 : key;
  }
}
