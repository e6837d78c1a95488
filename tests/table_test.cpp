#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "dump.h"

namespace {

struct run {
  int key, first, last;
};

// The table's telling runs: key 1 on both sides of the 31..96 range, and a
// run in each octave.
const run runs[] = {{0, 0, 0},        {1, 1, 58},       {96, 59, 61},     {95, 62, 65},
                    {84, 117, 122},   {72, 233, 245},   {70, 261, 276},   {69, 277, 292},
                    {60, 465, 491},   {48, 929, 983},   {36, 1857, 1967}, {32, 2340, 2478},
                    {31, 2479, 2625}, {1, 2626, 4095}};

TEST(buildtable, tellingruns) {
  buildtable(testws(), 2000000);
  for (const run &r : runs) {
    for (int p = r.first; p <= r.last; ++p) ASSERT_EQ(testws().t[p], r.key) << "period " << p;
    if (r.first > 0) {
      EXPECT_NE(testws().t[r.first - 1], r.key) << "run of key " << r.key << " starts at " << r.first;
    }
    if (r.last < 4095) {
      EXPECT_NE(testws().t[r.last + 1], r.key) << "run of key " << r.key << " ends at " << r.last;
    }
  }
}

// Every key from 31 to 96 owns exactly one run, higher keys at lower periods.
TEST(buildtable, onerunperkey) {
  buildtable(testws(), 2000000);
  int previous = 97;
  for (int p = 59; p <= 2625; ++p) {
    ASSERT_TRUE(testws().t[p] == previous || testws().t[p] == previous - 1) << "period " << p << " gives " << testws().t[p];
    previous = testws().t[p];
  }
  EXPECT_EQ(previous, 31);
}

// The rounding rule itself: a fraction above one half rounds up, and the
// periods closest to a tie land on the side the formula gives.
TEST(buildtable, roundsasformula) {
  buildtable(testws(), 2000000);
  for (int p = 1; p < 4096; ++p) {
    long double x = 12.0L * std::log(3125.0L / (11.0L * p)) / std::log(2.0L) + 69.0L;
    long key = long(x);
    if (x - key > 0.5L) ++key;
    if (key < 31 || key > 96) key = 1;
    ASSERT_EQ(testws().t[p], key) << "period " << p;
  }
  EXPECT_EQ(testws().t[276], 70);  // x = 69.50021
  EXPECT_EQ(testws().t[3505], 1);
}

}  // namespace

namespace {

long formulakey(long double clock, int p) {
  long double x = 12.0L * std::log2(clock / (16.0L * 440.0L * p)) + 69.0L;
  long key = long(x);
  if (x - key > 0.5L) ++key;
  return key < 31 || key > 96 ? 1 : key;
}

// Other clocks: the same rounding for the file's own chip. At 1 MHz every
// key is an octave lower (and whatever falls below 31 becomes 1); the exact
// pitch is the unrounded key.
TEST(buildtable, fortheclock) {
  int32_t at2mhz[4096];
  buildtable(testws(), 2000000);
  std::memcpy(at2mhz, testws().t, sizeof at2mhz);
  buildtable(testws(), 0);  // no clock in the header counts as 2 MHz
  EXPECT_EQ(std::memcmp(at2mhz, testws().t, sizeof at2mhz), 0);
  for (uint32_t clock : {1000000u, 1773400u, 4000000u, 1u, 4294967295u}) {
    buildtable(testws(), clock);
    EXPECT_EQ(testws().t[0], 0);
    EXPECT_EQ(testws().pitch[0], 0.0);
    for (int p = 1; p < 4096; ++p) {
      ASSERT_EQ(testws().t[p], formulakey(clock, p)) << clock << " Hz, period " << p;
      ASSERT_NEAR(testws().pitch[p], 12.0 * std::log2(clock / (16.0 * 440.0 * p)) + 69.0, 1e-9) << clock << " Hz";
    }
  }
  buildtable(testws(), 1000000);
  for (int p = 1; p < 4096; ++p) {
    const int32_t lower = at2mhz[p] == 1 ? 1 : at2mhz[p] - 12;
    if (at2mhz[p] != 1 && lower >= 31) {
      ASSERT_EQ(testws().t[p], lower) << "period " << p;
    }
  }
  EXPECT_EQ(testws().t[284], 57);  // A 440 Hz at 2 MHz is A 220 Hz at 1 MHz
}

}  // namespace
