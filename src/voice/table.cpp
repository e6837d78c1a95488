// The period-to-note table, built once per run, so that a key costs one
// indexed read during the tracks.
#include <cmath>

#include "ymscore.h"

int32_t t[4096];

namespace {

// Period p sounds at 125,000 / p Hz on a 2 MHz chip, and key 69 is A at
// 440 Hz, so its key is x = 12 log2(3125 / (11 p)) + 69, rounded, with a
// fraction of exactly one half rounding down. x falls as p grows: the
// periods of key k or above are those below the one where x = k - 1/2.
// This is the first period whose key is below k.
int firstbelow(int key) { return int(std::ceil(3125.0 / 11.0 / std::exp2((key - 0.5 - 69.0) / 12.0))); }

}  // namespace

// Each key owns one run of periods, so 67 borders place all 4,095 keys.
// No period comes within 0.0002 of a border in x, far beyond the error of
// a double: the table is exactly the one that rounding x for every period
// gives. Keys outside 31 to 96 become 1.
void buildtable() {
  t[0] = 0;
  int p = 1;
  for (int end = firstbelow(97); p < end; ++p) t[p] = 1;
  for (int key = 96; key >= 31; --key)
    for (int end = firstbelow(key); p < end; ++p) t[p] = key;
  for (; p < 4096; ++p) t[p] = 1;
}
