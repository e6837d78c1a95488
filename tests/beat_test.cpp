// The beat finder on onset tables with a known beat.
#include <gtest/gtest.h>

#include <vector>

#include "../src/beat/beat.h"

using namespace ymscore;

namespace {

// A song of bars: each bar's rows as frames from the bar line, the first
// row's onset (the bar's accent) loud and long, beats louder than the other
// rows. A bass key per bar on channel 0 cycles through a four-bar phrase, a
// hi-hat per row on the drums.
struct song {
  std::vector<onset> o;
  int32_t at = 0;  // the next bar line
  int phrase = 0;

  // One bar of beats beats, each of rows rows of the given frames.
  void bar(int beats, const std::vector<int> &rowframes) {
    int32_t f = at;
    const int perbeat = int(rowframes.size());
    for (int b = 0; b < beats; ++b)
      for (int r = 0; r < perbeat; ++r) {
        const int len = rowframes[std::size_t(r)];
        const bool down = b == 0 && r == 0, onbeat = r == 0;
        o.push_back(onset{f, down ? len * perbeat * beats : len, down ? 127 : onbeat ? 90 : 45,
                          int16_t(down ? 36 + phrase % 4 * 2 : 60 + (b * perbeat + r) % 5), int16_t(down ? 0 : 1)});
        f += len;
      }
    at = f;
    ++phrase;
  }
  // Onsets sorted as the gatherer gives them (they are built in order).
  beatfound find(uint32_t rate = 50) const { return findbeat(o.data(), o.size(), at, rate); }
};

TEST(Beat, RowsOfSixFourRowsABeatAccentedBars) {
  song s;
  for (int k = 0; k < 16; ++k) s.bar(4, {6, 6, 6, 6});
  const beatfound f = s.find();
  ASSERT_TRUE(f.found);
  ASSERT_EQ(f.count, 1);
  EXPECT_EQ(f.section[0].beat, 24);
  EXPECT_EQ(f.section[0].rows, 4);
  EXPECT_EQ(f.section[0].swing, 0);
  EXPECT_EQ(f.section[0].meter, 4);
  EXPECT_EQ(f.downbeat, 0);
  EXPECT_EQ(f.pickup, 0);
}

TEST(Beat, ThreeFourAgainstFourFour) {
  song three, four;
  for (int k = 0; k < 16; ++k) three.bar(3, {6, 6, 6, 6}), four.bar(4, {6, 6, 6, 6});
  const beatfound f3 = three.find(), f4 = four.find();
  ASSERT_TRUE(f3.found);
  ASSERT_TRUE(f4.found);
  EXPECT_EQ(f3.section[0].beat, 24);
  EXPECT_EQ(f3.section[0].meter, 3);
  EXPECT_EQ(f4.section[0].meter, 4);
}

TEST(Beat, PickupOfOneBeat) {
  song s;
  // The last beat of a bar before the first bar line.
  for (int r = 0; r < 4; ++r) s.o.push_back(onset{6 * r, 6, r == 0 ? 90 : 45, int16_t(60 + r), 1});
  s.at = 24;
  for (int k = 0; k < 16; ++k) s.bar(4, {6, 6, 6, 6});
  const beatfound f = s.find();
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.section[0].beat, 24);
  EXPECT_EQ(f.section[0].meter, 4);
  EXPECT_EQ(f.downbeat, 24);
  EXPECT_EQ(f.pickup, 24);
}

TEST(Beat, ShuffleOfFiveAndSevenIsOneBeatOfTwelvePerPair) {
  song s;
  for (int k = 0; k < 16; ++k) s.bar(4, {7, 5, 7, 5});
  const beatfound f = s.find();
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.section[0].beat, 24);
  EXPECT_EQ(f.section[0].rows, 4);
  EXPECT_EQ(f.section[0].swing, 7);
  EXPECT_EQ(f.section[0].meter, 4);
  EXPECT_EQ(f.downbeat, 0);
}

TEST(Beat, SpeedChangeAfterEightBars) {
  song s;
  for (int k = 0; k < 8; ++k) s.bar(4, {6, 6, 6, 6});
  for (int k = 0; k < 8; ++k) s.bar(4, {4, 4, 4, 4});
  const beatfound f = s.find();
  ASSERT_TRUE(f.found);
  ASSERT_EQ(f.count, 2);
  EXPECT_EQ(f.section[0].beat, 24);
  EXPECT_EQ(f.section[1].frame, 8 * 96);
  EXPECT_EQ(f.section[1].beat, 16);
  EXPECT_EQ(f.section[1].meter, 4);
}

TEST(Beat, ShortSpeedChangeIsNoChange) {
  // Three bars at another speed do not make a section of their own.
  song s;
  for (int k = 0; k < 8; ++k) s.bar(4, {6, 6, 6, 6});
  for (int k = 0; k < 3; ++k) s.bar(4, {4, 4, 4, 4});
  for (int k = 0; k < 8; ++k) s.bar(4, {6, 6, 6, 6});
  const beatfound f = s.find();
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.section[0].beat, 24);
}

TEST(Beat, FreeRhythmHasNoBeat) {
  std::vector<onset> o;
  uint32_t x = 12345;
  int32_t f = 0;
  for (int k = 0; k < 300; ++k) {
    x = x * 1103515245u + 12345u;
    f += 1 + int32_t(x >> 16) % 13;
    o.push_back(onset{f, 1 + int32_t(x >> 8) % 20, 20 + int32_t(x >> 4) % 100, int16_t(40 + (x >> 20) % 30), int16_t(k % 3)});
  }
  EXPECT_FALSE(findbeat(o.data(), o.size(), f + 10, 50).found);
  EXPECT_FALSE(findbeat(o.data(), 3, f + 10, 50).found);  // a few notes: a sound effect
  EXPECT_FALSE(findbeat(nullptr, 0, 100, 50).found);
}

TEST(Beat, ForcedBeatAndMeter) {
  song s;
  for (int k = 0; k < 16; ++k) s.bar(4, {6, 6, 6, 6});
  beatfound f = forcebeat(s.o.data(), s.o.size(), s.at, 50, 12, 0);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.section[0].beat, 12);
  f = forcebeat(s.o.data(), s.o.size(), s.at, 50, 0, 3);
  EXPECT_EQ(f.section[0].beat, 24);
  EXPECT_EQ(f.section[0].meter, 3);
  // A forced beat holds even where no onsets show one.
  f = forcebeat(nullptr, 0, 100, 50, 20, 0);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.section[0].beat, 20);
  EXPECT_EQ(f.section[0].meter, 4);
  EXPECT_EQ(f.downbeat, 0);
}

TEST(Beat, RowsPerBeatKeepTheQuarterNear120) {
  // Rows of 3 frames: sixteenths at 250 bpm. Rows of 2: four a beat would
  // be 375 bpm; eight make 187.5. Rows of 12: two a beat, 125 bpm.
  struct {
    int row;
    int32_t beat, rows;
  } cases[] = {{3, 12, 4}, {2, 16, 8}, {12, 24, 2}, {8, 32, 4}};
  for (const auto &c : cases) {
    song s;
    for (int k = 0; k < 16; ++k) s.bar(4, std::vector<int>(4, c.row));
    const beatfound f = s.find();
    ASSERT_TRUE(f.found) << c.row;
    EXPECT_EQ(f.section[0].beat, c.beat) << c.row;
    EXPECT_EQ(f.section[0].rows, c.rows) << c.row;
  }
}

TEST(Beat, BarSignatures) {
  struct {
    int32_t frames, beat;
    bool ok;
    int num, pow;
  } cases[] = {
      {24, 24, true, 1, 2},   // a quarter
      {96, 24, true, 4, 2},   // a bar of 4/4
      {6, 24, true, 1, 4},    // a sixteenth
      {36, 24, true, 3, 3},   // three eighths
      {3, 24, true, 1, 5},    // a thirty-second
      {1, 24, false, 0, 0},   // a third of one: too short to read
      {30, 24, true, 5, 4},   // five sixteenths
      {6, 18, false, 0, 0},   // a triplet eighth
      {0, 24, false, 0, 0},
  };
  for (const auto &c : cases) {
    int num = 0, pow = 0;
    EXPECT_EQ(barsignature(c.frames, c.beat, &num, &pow), c.ok) << c.frames << "/" << c.beat;
    if (c.ok) {
      EXPECT_EQ(num, c.num) << c.frames << "/" << c.beat;
      EXPECT_EQ(pow, c.pow) << c.frames << "/" << c.beat;
    }
  }
}

TEST(Beat, GatherSkipsArpeggioStepsAndKeepsAttacks) {
  // Registers where period p is key p. Channel A: an arpeggio of keys 60,
  // 64, 67 a frame each from frame 0 to 11, then key 62 held from 12 to 17,
  // silent at 18, key 62 again at 19 with a new attack at 22. Channels B
  // and C silent; channel B plays noise at 4 and 5 (level on, tone off).
  const int32_t n = 24;
  std::vector<std::vector<unsigned char>> reg(14, std::vector<unsigned char>(n, 0));
  for (int32_t i = 0; i < n; ++i) reg[7][std::size_t(i)] = 0x3E;  // A's tone on, every noise off
  auto play = [&](int32_t i, int key, int level) {
    reg[0][std::size_t(i)] = static_cast<unsigned char>(key);
    reg[8][std::size_t(i)] = static_cast<unsigned char>(level);
  };
  for (int32_t i = 0; i < 12; ++i) play(i, i % 3 == 0 ? 60 : i % 3 == 1 ? 64 : 67, 15);
  for (int32_t i = 12; i < 18; ++i) play(i, 62, 12);
  for (int32_t i = 19; i < 24; ++i) play(i, 62, i < 22 ? 9 : 13);
  for (int32_t i = 4; i < 6; ++i) reg[7][std::size_t(i)] = 0x2E, reg[9][std::size_t(i)] = 10;
  int16_t keyof[4096];
  for (int p = 0; p < 4096; ++p) keyof[p] = int16_t(p > 0 && p < 128 ? p : -1);
  const unsigned char *planes[14];
  for (int k = 0; k < 14; ++k) planes[k] = reg[std::size_t(k)].data();
  onset out[16];
  const std::size_t count = gatheronsets(planes, keyof, n, out, 16);
  ASSERT_EQ(count, 5u);
  const int32_t frames[5] = {0, 4, 12, 19, 22}, lengths[5] = {12, 2, 6, 3, 2};
  const int16_t channels[5] = {0, 3, 0, 0, 0};
  for (std::size_t k = 0; k < count; ++k) {
    EXPECT_EQ(out[k].frame, frames[k]) << k;
    EXPECT_EQ(out[k].length, lengths[k]) << k;
    EXPECT_EQ(out[k].channel, channels[k]) << k;
  }
  EXPECT_EQ(gatheronsets(planes, keyof, n, out, 2), 2u);  // stops at the room given
}

}  // namespace
