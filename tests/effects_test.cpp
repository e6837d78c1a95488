// Digidrum starts read from the effect bits of YM5 and YM6 frames.
#include <gtest/gtest.h>

#include <vector>

#include "../src/ym3/effects.h"

using namespace ymscore;

namespace {

// Sixteen registers a frame, as a frame-by-frame or an interleaved block.
struct frames {
  int n;
  std::vector<unsigned char> reg;  // frame-major
  explicit frames(int count) : n(count), reg(std::size_t(16 * count)) {}
  unsigned char &at(int r, int f) { return reg[std::size_t(16 * f + r)]; }
  std::vector<unsigned char> interleaved() const {
    std::vector<unsigned char> out(reg.size());
    for (int f = 0; f < n; ++f)
      for (int r = 0; r < 16; ++r) out[std::size_t(r * n + f)] = reg[std::size_t(16 * f + r)];
    return out;
  }
};

std::vector<samplestart> starts(const std::vector<unsigned char> &data, bool interleaved, bool ym6, int n, int drums,
                                uint64_t avail = ~uint64_t(0)) {
  std::vector<samplestart> out(std::size_t(2 * n));
  const int32_t count =
      findsamplestarts(data.data(), avail < data.size() ? avail : data.size(), interleaved, ym6, n, drums, out.data());
  out.resize(std::size_t(count));
  return out;
}

TEST(Effects, TimerRates) {
  EXPECT_DOUBLE_EQ(timerhz(1, 101), 2457600.0 / 404);  // 6,083 Hz
  EXPECT_DOUBLE_EQ(timerhz(7, 255), 2457600.0 / 51000);
  EXPECT_EQ(timerhz(0, 100), 0);
  EXPECT_EQ(timerhz(3, 0), 0);
}

// YM5: slot 2 is the digidrum slot, whatever bits 7 and 6 say; slot 1 is
// never one.
TEST(Effects, YM5SlotTwo) {
  frames fr(6);
  fr.at(3, 0) = 0x30;  // voice C
  fr.at(8, 0) = 0x20;  // prescaler 1
  fr.at(15, 0) = 101;
  fr.at(10, 0) = 0x02;  // sample 2
  fr.at(3, 2) = 0xD1;   // bits 7-6 set, voice A: still a drum in YM5
  fr.at(8, 2) = 0x23;   // prescaler 1 with the voice's own level 3: sample 3
  fr.at(15, 2) = 202;
  fr.at(1, 3) = 0x10;   // slot 1, voice A: a timer voice, not a drum
  fr.at(6, 3) = 0x20;
  fr.at(14, 3) = 50;
  fr.at(3, 4) = 0x20;   // voice B, sample 4: not below the count
  fr.at(8, 4) = 0x20;
  fr.at(15, 4) = 101;
  fr.at(9, 4) = 0x04;
  fr.at(3, 5) = 0x20;   // voice B, timer stopped
  fr.at(15, 5) = 101;
  for (bool inter : {false, true}) {
    const auto got = starts(inter ? fr.interleaved() : fr.reg, inter, false, 6, 4);
    ASSERT_EQ(got.size(), 2u) << inter;
    EXPECT_EQ(got[0].frame, 0);
    EXPECT_EQ(got[0].voice, 2);
    EXPECT_EQ(got[0].sample, 2);
    EXPECT_FLOAT_EQ(got[0].rate, float(2457600.0 / 404));
    EXPECT_EQ(got[1].frame, 2);
    EXPECT_EQ(got[1].voice, 0);
    EXPECT_EQ(got[1].sample, 3);
    EXPECT_FLOAT_EQ(got[1].rate, float(2457600.0 / 808));
  }
}

// YM6: either slot, type 01 in bits 7 and 6.
TEST(Effects, YM6Types) {
  frames fr(3);
  fr.at(1, 0) = 0x50;  // slot 1: type 01, voice A
  fr.at(6, 0) = 0x20;
  fr.at(14, 0) = 100;
  fr.at(8, 0) = 0x01;
  fr.at(3, 0) = 0x30;  // slot 2: type 00 (a timer voice) on C
  fr.at(8, 1) = 0x20;
  fr.at(15, 1) = 100;
  fr.at(3, 1) = 0x70;  // slot 2: type 01 on C
  fr.at(10, 1) = 0x1F;
  fr.at(3, 2) = 0x40;  // type 01 with voice bits 00: no effect
  fr.at(8, 2) = 0x20;
  fr.at(15, 2) = 100;
  const auto got = starts(fr.interleaved(), true, true, 3, 32);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].frame, 0);
  EXPECT_EQ(got[0].voice, 0);
  EXPECT_EQ(got[0].sample, 1);
  EXPECT_EQ(got[1].frame, 1);
  EXPECT_EQ(got[1].voice, 2);
  EXPECT_EQ(got[1].sample, 31);
}

// Registers missing at the very end read as 0: no timer, no drum.
TEST(Effects, ShortData) {
  frames fr(2);
  fr.at(3, 1) = 0x30;
  fr.at(8, 1) = 0x20;
  fr.at(15, 1) = 100;
  EXPECT_EQ(starts(fr.reg, false, false, 2, 1).size(), 1u);
  EXPECT_EQ(starts(fr.reg, false, false, 2, 1, 16 + 14).size(), 0u);
}

}  // namespace
