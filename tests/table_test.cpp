#include <cmath>

#include <gtest/gtest.h>

#include "ymscore.h"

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
  buildtable(2000000);
  for (const run &r : runs) {
    for (int p = r.first; p <= r.last; ++p) ASSERT_EQ(t[p], r.key) << "period " << p;
    if (r.first > 0) {
      EXPECT_NE(t[r.first - 1], r.key) << "run of key " << r.key << " starts at " << r.first;
    }
    if (r.last < 4095) {
      EXPECT_NE(t[r.last + 1], r.key) << "run of key " << r.key << " ends at " << r.last;
    }
  }
}

// Every key from 31 to 96 owns exactly one run, higher keys at lower periods.
TEST(buildtable, onerunperkey) {
  buildtable(2000000);
  int previous = 97;
  for (int p = 59; p <= 2625; ++p) {
    ASSERT_TRUE(t[p] == previous || t[p] == previous - 1) << "period " << p << " gives " << t[p];
    previous = t[p];
  }
  EXPECT_EQ(previous, 31);
}

// The rounding rule itself: a fraction above one half rounds up, and the
// periods closest to a tie land on the side the formula gives.
TEST(buildtable, roundsasformula) {
  buildtable(2000000);
  for (int p = 1; p < 4096; ++p) {
    long double x = 12.0L * std::log(3125.0L / (11.0L * p)) / std::log(2.0L) + 69.0L;
    long key = long(x);
    if (x - key > 0.5L) ++key;
    if (key < 31 || key > 96) key = 1;
    ASSERT_EQ(t[p], key) << "period " << p;
  }
  EXPECT_EQ(t[276], 70);  // x = 69.50021
  EXPECT_EQ(t[3505], 1);
}

}  // namespace
