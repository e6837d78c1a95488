// The beat finder on onset tables with a known beat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

TEST(Beat, RowsOfManyFramesAtTwoHundredHertz) {
  // Rows of 24 frames at 200 Hz play as rows of 6 do at 50: a quarter of
  // four rows, 125 bpm, not the 250 of rows of 12 frames.
  song s;
  for (int k = 0; k < 16; ++k) s.bar(4, {24, 24, 24, 24});
  const beatfound f = s.find(200);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.section[0].beat, 96);
  EXPECT_EQ(f.section[0].rows, 4);
}

TEST(Beat, QuarterWithinItsRangeAtEveryRate) {
  // Rows of two frames at 200 Hz: eight a beat would be 750 bpm.
  song s;
  for (int k = 0; k < 64; ++k) s.bar(4, {2, 2, 2, 2});
  const beatfound f = s.find(200);
  ASSERT_TRUE(f.found);
  const double bpm = 60.0 * 200 / f.section[0].beat;
  EXPECT_GE(bpm, 75);
  EXPECT_LE(bpm, 260);
  // The highest rate a file can name, rows of 2,000 frames: the beat stays
  // a division a MIDI file can hold.
  song slow;
  for (int k = 0; k < 16; ++k) slow.bar(4, {2000, 2000, 2000, 2000});
  const beatfound g = slow.find(65535);
  ASSERT_TRUE(g.found);
  EXPECT_LE(g.section[0].beat, 32767);
  EXPECT_EQ(g.section[0].beat % 2000, 0);
}

TEST(Beat, PickupsOfWholeSixteenths) {
  // Three sixteenths (rows of 6 frames) before the first bar line, on the
  // rows or a frame late: the first bar is three sixteenths long either
  // way (the bar line moves, the notes stay).
  for (int32_t late : {0, 1}) {
    song s;
    for (int32_t r = 0; r < 3; ++r) s.o.push_back(onset{6 * r, 6, 45, int16_t(60 + r), 1});
    s.at = 18 + late;
    for (int k = 0; k < 16; ++k) s.bar(4, {6, 6, 6, 6});
    const beatfound f = s.find();
    ASSERT_TRUE(f.found) << late;
    EXPECT_EQ(f.section[0].beat, 24) << late;
    EXPECT_EQ(f.pickup, 18) << late;
    EXPECT_EQ(f.downbeat, 18) << late;
    int num = 0, pow = 0;
    ASSERT_TRUE(barsignature(f.pickup, f.section[0].beat, &num, &pow));
    EXPECT_EQ(num, 3);
    EXPECT_EQ(pow, 4);
  }
}

TEST(Beat, HalfBeatPhaseFollowsTheBass) {
  // Hi-hats on every eighth alike; the bass on the bar lines, which fall
  // half a beat after frame 0.
  song s;
  for (int32_t r = 0; r < 2; ++r) s.o.push_back(onset{6 * r, 6, 45, int16_t(60 + r), 1});
  s.at = 12;
  for (int k = 0; k < 16; ++k) s.bar(4, {6, 6, 6, 6});
  const beatfound f = s.find();
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.section[0].beat, 24);
  EXPECT_EQ(f.downbeat, 12);
}

TEST(Beat, SongStartsOnABarLineAFrameBeforeItsRows) {
  // A crash at frame 0, then rows of 6 frames a frame later (the player's
  // tone channels come a frame after its drums); the bass on beat 3 a hair
  // louder than on beat 1. The song's first onset, a frame before beat 1,
  // puts the bar line there (at frame 1, moved to the whole sixteenths
  // of frame 0), not on the louder beat 3.
  std::vector<onset> o;
  o.push_back(onset{0, 2, 100, -1, 3});
  for (int32_t bar = 0; bar < 16; ++bar)
    for (int32_t r = 0; r < 16; ++r) {
      const int32_t f = 1 + 96 * bar + 6 * r;
      if (r == 0 || r == 8)
        o.push_back(onset{f, 24, r == 0 ? 100 : 104, int16_t(36 + bar % 4), 0});
      o.push_back(onset{f, 6, r % 4 == 0 ? 60 : 45, int16_t(60 + r % 5), 1});
    }
  const beatfound f = findbeat(o.data(), o.size(), 1 + 96 * 16, 50);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.section[0].beat, 24);
  EXPECT_EQ(f.section[0].meter, 4);
  EXPECT_EQ(f.downbeat, 0);
  EXPECT_EQ(f.pickup, 0);
}

TEST(Beat, OffbeatDrumsDoNotPullTheBeat) {
  // Two patterns where a listener that follows the drums' attacks hears the
  // beat half a beat off, and the music says otherwise: (a) an eighth-note
  // bass under a chord on every beat, closed hi-hats on the offbeats; (b) a
  // rock bar, the bass on 1 and syncopated after, the snare on 2 and 4 with
  // a ghost note on an offbeat. Each song opens with a hat half a beat
  // before its first beat line. The beat lines stay on the chords and the
  // bass (which beat of the bar is the first is not asked here).
  struct hit {
    int32_t at, length, weight, key, channel;
  };
  const std::vector<hit> chords = {{0, 12, 107, 36, 1}, {0, 24, 107, 41, 2},  {12, 12, 107, 43, 1},
                                   {12, 4, 100, -1, 3}, {24, 12, 107, 46, 1}, {24, 24, 107, 37, 2},
                                   {36, 12, 107, 48, 1}, {36, 4, 100, -1, 3}, {48, 12, 107, 36, 1},
                                   {48, 24, 107, 41, 2}, {60, 12, 107, 43, 1}, {60, 4, 100, -1, 3},
                                   {72, 12, 107, 46, 1}, {72, 24, 107, 37, 2}, {84, 12, 107, 48, 1},
                                   {84, 4, 100, -1, 3}};
  const std::vector<hit> rock = {{0, 36, 127, 36, 1}, {24, 12, 100, -1, 3}, {36, 12, 127, 36, 1},
                                 {36, 4, 100, -1, 3}, {48, 12, 127, 39, 1}, {60, 12, 127, 40, 1},
                                 {72, 12, 100, -1, 3}, {72, 12, 127, 56, 2}, {84, 12, 127, 31, 1},
                                 {84, 4, 100, -1, 3}};
  for (const auto *pattern : {&chords, &rock}) {
    std::vector<onset> o;
    o.push_back(onset{12, 4, 100, -1, 3});
    for (int32_t bar = 0; bar < 16; ++bar)
      for (const hit &h : *pattern)
        o.push_back(onset{24 + 96 * bar + h.at, h.length, h.weight, int16_t(h.key), int16_t(h.channel)});
    std::stable_sort(o.begin(), o.end(), [](const onset &a, const onset &b) { return a.frame < b.frame; });
    const beatfound f = findbeat(o.data(), o.size(), 24 + 96 * 16, 50);
    ASSERT_TRUE(f.found);
    EXPECT_EQ(f.section[0].beat, 24);
    EXPECT_EQ(f.section[0].meter, 4);
    EXPECT_EQ(f.downbeat % 24, 0) << (pattern == &rock ? "rock" : "chords");
  }
}

TEST(Beat, BusierOnTheSameBeatIsNoChange) {
  // Rows of 8 frames, then twice as many notes on rows of 4 for eight bars
  // of the same length: the same speed, one section.
  song s;
  for (int k = 0; k < 8; ++k) s.bar(4, {8, 8, 8, 8});
  for (int k = 0; k < 8; ++k) s.bar(4, {4, 4, 4, 4, 4, 4, 4, 4});
  for (int k = 0; k < 8; ++k) s.bar(4, {8, 8, 8, 8});
  const beatfound f = s.find();
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.count, 1);
  // The rows of 4 frames hold every onset: the beat is theirs or the first
  // bars', 187.5 or 93.75 bpm, for the whole song.
  EXPECT_TRUE(f.section[0].beat == 16 || f.section[0].beat == 32) << f.section[0].beat;
}

TEST(Beat, TwiceAsFastIsAChange) {
  // Rows of 6 frames, then the same bars twice as fast on rows of 3: every
  // accent, the bass at each bar line, comes twice as often. A real
  // change, though every other new row falls on an old one.
  song s;
  for (int k = 0; k < 8; ++k) s.bar(4, {6, 6, 6, 6});
  for (int k = 0; k < 16; ++k) s.bar(4, {3, 3, 3, 3});
  const beatfound f = s.find();
  ASSERT_TRUE(f.found);
  ASSERT_EQ(f.count, 2);
  EXPECT_EQ(f.section[0].beat, 24);
  EXPECT_EQ(f.section[1].beat, 12);
  EXPECT_EQ(f.section[1].frame, 8 * 96);
}

TEST(Beat, ChangeFallsOnABarLineOfTheOldMeter) {
  // Rows of 6 frames, then of 4 from a bar line: the change at that bar
  // line, every bar before it whole.
  song s;
  for (int k = 0; k < 10; ++k) s.bar(4, {6, 6, 6, 6});
  for (int k = 0; k < 10; ++k) s.bar(4, {4, 4, 4, 4});
  const beatfound f = s.find();
  ASSERT_TRUE(f.found);
  ASSERT_EQ(f.count, 2);
  EXPECT_EQ(f.section[1].beat, 16);
  EXPECT_EQ((f.section[1].frame - f.downbeat) % 96, 0);
  EXPECT_EQ(f.section[1].frame, 10 * 96);
}

TEST(Beat, SparseMelodyOnLongRows) {
  // A melody on five of every sixteen rows of 8 (or 11) frames, with
  // louder ornaments off the rows: half the strength on the rows, but four
  // times what chance puts there (the ornaments two frames
  // or more from a row, anywhere between).
  for (int row : {8, 11}) {
    std::vector<onset> o;
    uint32_t x = 7;
    const int bars = 24;
    for (int b = 0; b < bars; ++b)
      for (int r : {0, 3, 6, 8, 11}) {
        const int32_t f = (16 * b + r) * row;
        o.push_back(onset{f, row, 80, int16_t(60 + r), int16_t(r == 0 ? 0 : 1)});
        x = x * 1103515245u + 12345u;
        const int32_t off = 2 + int32_t(x >> 16) % (row - 3);
        if (r != 11) o.push_back(onset{f + 2 * row + off, row, 100, int16_t(70 + r), 2});
      }
    std::sort(o.begin(), o.end(), [](const onset &a, const onset &b) { return a.frame < b.frame; });
    const beatfound f = findbeat(o.data(), o.size(), bars * 16 * row, 50);
    ASSERT_TRUE(f.found) << row;
    EXPECT_EQ(f.section[0].beat % row, 0) << row;
    EXPECT_EQ(f.section[0].beat / row, f.section[0].rows) << row << " beat " << f.section[0].beat << " rows " << f.section[0].rows;
  }
}

// A player timed by its own clock: row k's line at (line + k cycle) /
// parts frames, its notes in the first frame at or after it. Bars of
// sixteen rows, the bar's first row a little louder on a bass key, beats
// louder than the rows between.
std::vector<onset> timedrows(int32_t cycle, int32_t parts, int32_t line, int bars) {
  std::vector<onset> o;
  auto frameof = [&](int64_t k) { return int32_t((line + k * cycle + parts - 1) / parts); };
  for (int64_t k = 0; k < 16 * bars; ++k) {
    const int32_t f = frameof(k), len = frameof(k + 1) - f;
    const bool down = k % 16 == 0, onbeat = k % 4 == 0;
    o.push_back(onset{f, len, down ? 110 : onbeat ? 90 : 70,
                      int16_t(down ? 36 + k / 16 % 4 * 2 : 60 + k % 5), int16_t(down ? 0 : 1)});
  }
  return o;
}

TEST(Beat, RowsOfAFractionalNumberOfFrames) {
  // 12.25 frames a row (49 frames hold 4 rows), also from a line half a
  // frame in and from one in the middle of a row; 128 / 23 and 32 / 5
  // frames. The file counts parts ticks a frame: every row a whole number
  // of ticks, every note within a frame or three of its row's line, every
  // bar line on an accent, the first on whole rows from tick 0.
  struct {
    int32_t cycle, parts, line;
    int32_t beat, rows;  // the beat found, in ticks
  } cases[] = {{49, 4, 0, 98, 2}, {49, 4, 2, 98, 2}, {49, 4, 30, 98, 2}, {128, 23, 0, 512, 4}, {32, 5, 37, 128, 4}};
  for (const auto &c : cases) {
    const std::vector<onset> o = timedrows(c.cycle, c.parts, c.line, 24);
    const beatfound f = findbeat(o.data(), o.size(), o.back().frame + 20, 50);
    ASSERT_TRUE(f.found) << c.cycle << "/" << c.parts;
    ASSERT_EQ(f.count, 1);
    // The same without the finder's room: the search's tables and the
    // rows' onsets then in lists of its own.
    std::vector<double> st(o.size());
    onsetstrengths(o.data(), o.size(), st.data());
    const beatfound own = findbeat(o.data(), st.data(), o.size(), o.back().frame + 20, 50, nullptr);
    EXPECT_TRUE(own.found && own.parts == f.parts && own.offset == f.offset && own.downbeat == f.downbeat &&
                own.section[0].beat == f.section[0].beat && own.section[0].rows == f.section[0].rows &&
                own.section[0].meter == f.section[0].meter)
        << c.cycle << "/" << c.parts;
    EXPECT_EQ(f.parts, c.parts) << c.cycle << "/" << c.parts;
    EXPECT_EQ(f.section[0].beat, c.beat) << c.cycle << "/" << c.parts;
    EXPECT_EQ(f.section[0].rows, c.rows) << c.cycle << "/" << c.parts;
    EXPECT_EQ(f.section[0].meter, 4);
    const int32_t row = f.section[0].beat / f.section[0].rows, bar = f.section[0].beat * 4;
    EXPECT_EQ(f.section[0].beat % f.section[0].rows, 0);  // rows of whole ticks
    const double bpm = 60.0 * 50 * f.parts / f.section[0].beat;
    EXPECT_TRUE(bpm >= 75 && bpm <= 260) << bpm;
    EXPECT_EQ(f.downbeat % row, 0) << c.line;
    EXPECT_LT(f.offset, row);
    EXPECT_EQ(f.pickup, f.downbeat);
    for (const onset &x : o) {
      const int32_t t = f.offset + x.frame * f.parts - f.downbeat;
      const int32_t from = ((t % row) + row) % row;
      EXPECT_TRUE(std::min(from, row - from) <= 3 * f.parts) << c.cycle << "/" << c.parts << " frame " << x.frame;
      if (x.channel == 0) {  // a bar's first row
        const int32_t inbar = ((t % bar) + bar) % bar;
        EXPECT_TRUE(std::min(inbar, bar - inbar) <= 3 * f.parts) << c.line << " bar at frame " << x.frame;
      }
    }
  }
}

// A sparse song on a player's rows of cycle / parts frames (row k's notes
// in the first frame at or after k cycle / parts): a long bass note at
// each bar of 32 rows, a drum every eight rows from row 4, a melody on a
// few rows of each bar. Too few onsets a second for the intervals between
// them to tell the row; the bars repeat.
std::vector<onset> sparserows(int32_t cycle, int32_t parts, int bars) {
  std::vector<onset> o;
  auto frameof = [&](int64_t k) { return int32_t((k * cycle + parts - 1) / parts); };
  for (int b = 0; b < bars; ++b) {
    const int64_t k0 = 32 * int64_t(b);
    o.push_back(onset{frameof(k0), frameof(k0 + 32) - frameof(k0), 111, int16_t(b % 2 == 0 ? 29 : 32), 1});
    for (int r : {0, 8, 12, 16, 20, 24}) {
      const int32_t len = frameof(k0 + r + 4) - frameof(k0 + r) - 1;
      o.push_back(onset{frameof(k0 + r), len, 103, int16_t(56 + r % 7), 2});
    }
    for (int r = 4; r < 32; r += 8) o.push_back(onset{frameof(k0 + r), 84, 100, -1, 3});
  }
  std::stable_sort(o.begin(), o.end(), [](const onset &x, const onset &y) { return x.frame < y.frame; });
  return o;
}

// The onsets' strengths, and the period their strength repeats at most
// clearly: its autocorrelation peak, at least 0.6 for the songs below.
struct periodic {
  std::vector<double> st;
  int32_t lag = 0;
  double peak = 0;
};
periodic periodof(const std::vector<onset> &o) {
  periodic p;
  p.st.resize(o.size());
  onsetstrengths(o.data(), o.size(), p.st.data());
  p.peak = periodicity(o.data(), p.st.data(), o.size(), 400, &p.lag);
  return p;
}

// The one beat expected of the onsets over n frames at 50 Hz: a single
// section of these figures, on a first bar line at 0.
struct onebeat {
  int32_t parts, beat, rows, meter;
};
beatfound expectonebeat(const std::vector<onset> &o, int32_t n, const onebeat &want) {
  const beatfound f = findbeat(o.data(), o.size(), n, 50);
  EXPECT_TRUE(f.found);
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.parts, want.parts);
  EXPECT_EQ(f.section[0].beat, want.beat);
  EXPECT_EQ(f.section[0].rows, want.rows);
  EXPECT_EQ(f.section[0].meter, want.meter);
  EXPECT_EQ(f.downbeat, 0);
  return f;
}

TEST(Beat, SparseSongOnRowsOfAFractionalNumberOfFrames) {
  // 381 frames hold 32 rows (11.906 frames a row): the intervals' comb
  // finds rows of 12 frames, which drift off the notes within a bar; the
  // bars' repeat (381 frames) gives the rows. A beat of two rows, 762 /
  // 32 frames (126 bpm), four a bar, the bars on the bass notes.
  const std::vector<onset> o = sparserows(381, 32, 20);
  const periodic p = periodof(o);
  fracrows g;
  EXPECT_FALSE(findfracrows(o.data(), p.st.data(), o.size(), &g));  // the intervals alone tell none
  EXPECT_GE(p.peak, 0.6);
  EXPECT_LE(std::abs(p.lag - 381), 1);
  const beatfound f = expectonebeat(o, o.back().frame + 100, {32, 762, 1, 4});
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.offset, 0);
  // Every bass note within a frame of a bar line.
  const int32_t bar = 4 * f.section[0].beat;
  for (const onset &x : o)
    if (x.channel == 1) {
      const int32_t inbar = (x.frame * f.parts - f.downbeat) % bar;
      EXPECT_LE(std::min(inbar, bar - inbar), f.parts) << x.frame;
    }
}

TEST(Beat, FractionalRowsOfAPlayerThatWobbles) {
  // Rows of 49 / 8 frames (6.125), two channels on every row and one on
  // every other, each note in the frame after its row's line but a frame
  // early or late on most rows of the bar, each channel on its own: no
  // lag of a channel fits most of its notes, but all lie within a frame of
  // the rows. Bars of 16 rows repeat (98 frames). 8 ticks a frame, a row of 49
  // ticks, a quarter of four rows (196 ticks, 122.45 bpm), 4/4.
  int wobble[3][16];
  uint32_t x = 3;
  for (auto &channel : wobble)
    for (int &w : channel) {
      x = x * 1103515245u + 12345u;
      w = int(x >> 16) % 3 - 1;
    }
  std::vector<onset> o;
  const int bars = 30;
  for (int64_t k = 0; k < 16 * bars; ++k) {
    const int32_t line = int32_t((49 * k + 7) / 8);
    const int r = int(k % 16);
    for (int c = 0; c < 3; ++c) {
      if (c == 2 && r % 2 != 0) continue;
      const int32_t f = std::max<int32_t>(0, line + wobble[c][r]);
      o.push_back(onset{f, c == 2 ? 11 : 5, r == 0 ? 127 : r % 4 == 0 ? 110 : 90, int16_t(c == 2 ? 40 + (k / 16) % 4 : 60 + 7 * c + r % 5), int16_t(c)});
    }
  }
  std::stable_sort(o.begin(), o.end(), [](const onset &x, const onset &y) { return x.frame < y.frame; });
  const periodic p = periodof(o);
  EXPECT_GE(p.peak, 0.6);
  EXPECT_EQ(p.lag, 98);
  fracrows g;
  EXPECT_FALSE(findfracrows(o.data(), p.st.data(), o.size(), &g));  // (no lags fit)
  expectonebeat(o, o.back().frame + 10, {8, 196, 4, 4});
}

TEST(Beat, RowsWithRunsOffThemWhereTheBarsRepeat) {
  // Rows of 4 frames (a beat of 16) whose long notes fall on the beats,
  // short ones on the rows of each bar's first half, and a quick run of
  // short notes three frames apart across its second half: most of the onsets and much of the strength off the
  // rows (no grid holds 60 % of it), but the grid holds twice what chance
  // gives, and the bars repeat every 64 frames.
  std::vector<onset> o;
  const int bars = 40;
  for (int b = 0; b < bars; ++b) {
    const int32_t at = 64 * b;
    for (int k = 0; k < 4; ++k)
      o.push_back(onset{at + 16 * k, 15, k == 0 ? 110 : 85, int16_t(k == 0 ? 40 + b % 4 : 64 + k), int16_t(k == 0 ? 0 : 1)});
    for (int k = 1; k < 8; ++k)
      if (k % 4 != 0) o.push_back(onset{at + 4 * k, 3, 70, int16_t(70 + k), 2});
    for (int k = 0; k < 10; ++k) o.push_back(onset{at + 33 + 3 * k, 3, 60, int16_t(80 - k), 2});
  }
  std::stable_sort(o.begin(), o.end(), [](const onset &x, const onset &y) { return x.frame < y.frame; });
  const periodic p = periodof(o);
  EXPECT_GE(p.peak, 0.6);
  EXPECT_EQ(p.lag % 16, 0) << p.lag;
  expectonebeat(o, 64 * bars, {1, 16, 4, 4});
}

TEST(Beat, FractionsOfAPeriodOfTwoCycles) {
  // A note on every row of 49 / 8 frames (6.125), one channel, over and
  // over; the period told, 98 frames, is two cycles of 49 (16 rows). The
  // grid of 49 frames and 8 rows holds them all: each of its lines' windows
  // takes two of the period's frames, so that no grid is passed over for
  // holding too few of them (eight rows of the sixteen).
  std::vector<onset> o;
  for (int64_t k = 0; k < 16 * 24; ++k) o.push_back(onset{int32_t((49 * k + 7) / 8), 5, 100, int16_t(60 + k % 5), 0});
  std::vector<double> st(o.size());
  onsetstrengths(o.data(), o.size(), st.data());
  fracrows g;
  ASSERT_TRUE(findfracrows(o.data(), st.data(), o.size(), &g, 98));
  EXPECT_EQ(g.cycle, 49);
  EXPECT_EQ(g.rows, 8);
  EXPECT_GT(g.share, 0.99);
}

TEST(Beat, RepeatedFreeRhythmHasNoBeat) {
  // A phrase of free rhythm (a sound effect's steps, or a jingle) played
  // over and over: the onsets repeat their period exactly, but no grid of
  // rows, whole or not, holds them beyond chance. (Phrases whose
  // intervals' row fits no fraction either: the period alone must not
  // make a grid of a few places.)
  for (uint32_t seed : {7u, 8u, 13u, 19u, 22u, 24u, 25u, 26u}) {
    std::vector<int32_t> phrase;
    uint32_t x = seed;
    int32_t f = 0;
    for (;;) {
      x = x * 1103515245u + 12345u;
      f += 2 + int32_t(x >> 16) % 11;
      if (f >= 97) break;
      phrase.push_back(f);
    }
    std::vector<onset> o;
    for (int rep = 0; rep < 30; ++rep)
      for (std::size_t k = 0; k < phrase.size(); ++k)
        o.push_back(onset{97 * rep + phrase[k], 2 + int32_t(k) % 5, 60 + int32_t(k * 7) % 60, int16_t(50 + k), int16_t(k % 3)});
    const periodic p = periodof(o);
    EXPECT_GE(p.peak, 0.6) << seed;
    EXPECT_EQ(p.lag % 97, 0) << seed;
    fracrows g;
    ASSERT_FALSE(findfracrows(o.data(), p.st.data(), o.size(), &g)) << seed;
    EXPECT_FALSE(findfracrows(o.data(), p.st.data(), o.size(), &g, p.lag))
        << seed << ": " << g.cycle << "/" << g.rows << " lag " << p.lag << " share " << g.share;
    EXPECT_FALSE(findbeat(o.data(), o.size(), 97 * 30, 50).found) << seed;
  }
}

TEST(Beat, WholeFrameSongsKeepTicksOfAFrame) {
  // Rows of whole frames, and free rhythm, never count parts of a frame.
  song s;
  for (int k = 0; k < 16; ++k) s.bar(4, {6, 6, 6, 6});
  const beatfound f = s.find();
  EXPECT_EQ(f.parts, 1);
  EXPECT_EQ(f.offset, 0);
  std::vector<onset> o;
  uint32_t x = 99;
  int32_t at = 0;
  for (int k = 0; k < 600; ++k) {
    x = x * 1103515245u + 12345u;
    at += 2 + int32_t(x >> 16) % 17;
    o.push_back(onset{at, 1 + int32_t(x >> 8) % 20, 20 + int32_t(x >> 4) % 100, int16_t(40 + (x >> 20) % 30), int16_t(k % 3)});
  }
  EXPECT_FALSE(findbeat(o.data(), o.size(), at + 10, 50).found);
}

// Each onset's strength, four at a time where the processor can and one by
// one after: its weight times the square root of its length, the length
// taken from 1 to 64 frames, the same in every place.
TEST(Beat, OnsetStrengthsInEveryPlace) {
  const int32_t lengths[] = {-7, 0, 1, 2, 3, 9, 16, 63, 64, 65, 1000};
  for (const int32_t length : lengths)
    for (std::size_t count = 1; count <= 11; ++count) {
      std::vector<onset> o;
      for (std::size_t k = 0; k < count; ++k)
        o.push_back(onset{int32_t(3 * k), k + 1 == count ? length : 5, int32_t(10 + 11 * k), int16_t(60), int16_t(k % 4)});
      std::vector<double> st(count, -1);
      onsetstrengths(o.data(), count, st.data());
      const double root = std::sqrt(double(std::min<int32_t>(std::max<int32_t>(length, 1), 64)));
      EXPECT_NEAR(st[count - 1], (10 + 11 * double(count - 1)) * root, 1e-9) << length << " " << count;
      for (std::size_t k = 0; k + 1 < count; ++k) EXPECT_NEAR(st[k], (10 + 11 * double(k)) * std::sqrt(5.0), 1e-9) << k;
    }
}

// The gatherer's rule frame by frame, as plainly as it reads: the
// reference the block gatherer must match onset for onset.
std::vector<onset> gatherplainly(const unsigned char *const reg[14], const int16_t *keyof, int32_t n) {
  auto keyat = [&](int c, int32_t j) -> int {
    if (j < 0 || j >= n || (reg[7][j] >> c & 1) != 0 || (reg[8 + c][j] & 0x1F) == 0) return -1;
    return keyof[(reg[2 * c + 1][j] & 0x0F) << 8 | reg[2 * c][j]];
  };
  auto levelat = [&](int c, int32_t j) { return std::min(reg[8 + c][j] & 0x1F, 15); };
  auto held = [&](int c, int32_t j) {
    const int key = keyat(c, j);
    return key >= 0 && keyat(c, j + 1) == key && keyat(c, j + 2) == key;
  };
  std::vector<onset> out;
  int open[4] = {-1, -1, -1, -1};
  int32_t laststart[4] = {-9, -9, -9, -9};
  for (int32_t i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) {
      bool starts = false, stops = false;
      int weight = 100, key = -1;
      if (c < 3) {
        const int now = keyat(c, i), prev = keyat(c, i - 1);
        const int l = now >= 0 ? levelat(c, i) : 0, pl = prev >= 0 ? levelat(c, i - 1) : 0;
        stops = now < 0 && prev >= 0;
        if (now >= 0) {
          bool attack = prev < 0 || l >= pl + 2;
          if (attack && !held(c, i) &&
              ((held(c, i + 1) && keyat(c, i + 1) != now) || (held(c, i + 2) && keyat(c, i + 2) != keyat(c, i + 1))))
            attack = false;
          starts = attack || (now != prev && held(c, i));
        }
        weight = 10 + 117 * l / 15;
        key = now;
      } else {
        auto noise = [&](int32_t j) {
          bool on = false;
          for (int q = 0; q < 3 && j >= 0; ++q) on |= (reg[8 + q][j] & 0x1F) != 0 && (reg[7][j] >> (3 + q) & 1) == 0;
          return on;
        };
        const bool on = noise(i), was = noise(i - 1);
        starts = on && !was;
        stops = !on && was;
      }
      if (starts && i - laststart[c] < 3) starts = false;
      if ((starts || stops) && open[c] >= 0) {
        out[std::size_t(open[c])].length = i - out[std::size_t(open[c])].frame;
        open[c] = -1;
      }
      if (starts) {
        out.push_back(onset{i, 1, weight, int16_t(key), int16_t(c)});
        laststart[c] = i;
        open[c] = int(out.size()) - 1;
      }
    }
  for (int c = 0; c < 4; ++c)
    if (open[c] >= 0) out[std::size_t(open[c])].length = n - out[std::size_t(open[c])].frame;
  return out;
}

TEST(Beat, GatherInBlocksMatchesTheRuleFrameByFrame) {
  // Songs of random habits: notes held, arpeggios, vibrato within a key,
  // levels that fall and rise, channels and noise switched on and off, the
  // envelope bit, periods beyond the keys; lengths around the blocks and
  // the eight frames the vector pass takes at a time.
  int16_t keyof[4096];
  for (int p = 0; p < 4096; ++p) keyof[p] = int16_t(p >= 40 && p < 3000 ? 20 + p / 32 : -1);
  uint32_t x = 2024;
  auto rnd = [&](uint32_t m) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % m;
  };
  const int32_t lengths[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 1023, 1024, 1025, 1026, 1027, 2047, 2048, 2049, 2050, 2051, 3000, 5000};
  for (int32_t n : lengths)
    for (int habit = 0; habit < 6; ++habit) {
      std::vector<std::vector<unsigned char>> reg(14, std::vector<unsigned char>(std::size_t(n) + 1, 0));
      int period[3] = {300, 900, 2000}, level[3] = {12, 0, 15};
      unsigned mixer = 0x38;
      for (int32_t i = 0; i < n; ++i) {
        const auto u = std::size_t(i);
        for (int c = 0; c < 3; ++c) {
          const uint32_t r = rnd(100);
          if (r < uint32_t(4 + habit * 3)) period[c] = int(rnd(3200));            // a new note (or none)
          else if (r < 40 && habit >= 3) period[c] += int(rnd(5)) - 2;           // vibrato
          if (habit == 5 && rnd(3) == 0) period[c] = 400 + 64 * int(rnd(3));     // arpeggio steps
          const uint32_t l = rnd(100);
          if (l < 10) level[c] = int(rnd(32));                                  // envelope bit too
          else if (l < 40 && level[c] > 0) --level[c];                          // decay
          reg[std::size_t(2 * c)][u] = static_cast<unsigned char>(period[c] & 0xFF);
          reg[std::size_t(2 * c + 1)][u] = static_cast<unsigned char>((period[c] >> 8 & 0x0F) | (rnd(2) << 4));
          reg[std::size_t(8 + c)][u] = static_cast<unsigned char>(level[c] | (rnd(4) == 0 ? 0xE0 : 0));
        }
        if (rnd(100) < uint32_t(2 + habit * 2)) mixer = rnd(256);
        reg[7][u] = static_cast<unsigned char>(mixer);
      }
      const unsigned char *planes[14];
      for (int k = 0; k < 14; ++k) planes[k] = reg[std::size_t(k)].data();
      const std::vector<onset> want = gatherplainly(planes, keyof, n);
      const std::size_t cap = 4 * (std::size_t(n) / 3 + 2);
      std::vector<onset> got(cap);
      const std::size_t count = gatheronsets(planes, keyof, n, got.data(), cap);
      ASSERT_EQ(count, want.size()) << n << " " << habit;
      for (std::size_t k = 0; k < count; ++k) {
        const onset &a = got[k], &b = want[k];
        ASSERT_TRUE(a.frame == b.frame && a.length == b.length && a.weight == b.weight && a.key == b.key &&
                    a.channel == b.channel)
            << n << " " << habit << " onset " << k << ": frame " << a.frame << " vs " << b.frame;
      }
      // With room for fewer: the first ones, each as long as it was when
      // the last one started (to the end where its channel still held it).
      for (const std::size_t room : {std::size_t(1), want.size() / 3, want.size() - 1}) {
        if (room == 0 || room >= want.size()) continue;
        const onset &cut = want[room - 1];
        const std::size_t kept = gatheronsets(planes, keyof, n, got.data(), room);
        ASSERT_EQ(kept, room) << n << " " << habit;
        for (std::size_t k = 0; k < room; ++k) {
          const onset &b = want[k];
          const int32_t end = b.frame + b.length;
          const bool closed = end < cut.frame || (end == cut.frame && b.channel <= cut.channel && k + 1 < room);
          ASSERT_EQ(got[k].frame, b.frame) << n << " " << habit << " room " << room << " onset " << k;
          ASSERT_EQ(got[k].length, closed ? b.length : n - b.frame) << n << " " << habit << " room " << room << " onset " << k;
        }
      }
    }
}

// Songs whose frames nearly all start or stop something: the noise
// switched every frame or every other, keys stepped every frame or held
// for three, starts one and two frames apart (the second and third left
// out), the highest periods; lengths around the groups of frames the
// gatherer takes at a time and around its blocks. Every onset as the rule
// gives it, with room for all and for fewer.
TEST(Beat, GatherDenseMarksMatchTheRule) {
  int16_t keyof[4096];
  for (int p = 0; p < 4096; ++p) keyof[p] = int16_t(p >= 40 && p < 4095 ? 20 + p / 40 : -1);
  const int32_t lengths[] = {61, 62, 63, 64, 65, 125, 126, 127, 128, 2046, 2047, 2048, 2049, 2111, 2112, 4100};
  for (int32_t n : lengths)
    for (int song = 0; song < 5; ++song) {
      std::vector<std::vector<unsigned char>> reg(14, std::vector<unsigned char>(std::size_t(n) + 1, 0));
      for (int32_t i = 0; i < n; ++i) {
        const auto u = std::size_t(i);
        unsigned mixer = 0;
        for (int c = 0; c < 3; ++c) {
          int period = 0, level = 12;
          switch (song) {
            case 0:  // the noise every other frame, keys held three frames
              period = 400 + 80 * ((i / 3 + c) % 5);
              if (i % 2 == 1) mixer |= 8u << c;
              break;
            case 1:  // a new key every frame, the level rising and falling
              period = 200 + 120 * ((i + c) % 3);
              level = 4 + (i * 5 + c) % 12;
              mixer |= 8u << c;
              break;
            case 2:  // starts a frame and two frames apart, silences between
              period = 300 + 60 * c;
              level = (i + c) % 4 == 0 ? 0 : ((i + c) % 4 == 1 ? 3 : 15);
              if ((i / 2 + c) % 2 == 0) mixer |= 8u << c;
              break;
            case 3:  // the highest periods: 4094 a key, 4095 none
              period = (i / 2 + c) % 3 == 0 ? 4095 : 4094 - ((i / 5) % 2) * 1000;
              if (i % 3 == c) mixer |= 1u << c;
              break;
            default:  // tone and noise switched every frame, the envelope bit
              period = 600 + 40 * ((i / 3) % 4);
              level = (i % 2) == 0 ? 0x10 : 9;
              mixer |= (i + c) % 2 == 0 ? 1u << c : 8u << c;
              break;
          }
          reg[std::size_t(2 * c)][u] = static_cast<unsigned char>(period & 0xFF);
          reg[std::size_t(2 * c + 1)][u] = static_cast<unsigned char>(period >> 8 & 0x0F);
          reg[std::size_t(8 + c)][u] = static_cast<unsigned char>(level);
        }
        reg[7][u] = static_cast<unsigned char>(mixer);
      }
      const unsigned char *planes[14];
      for (int k = 0; k < 14; ++k) planes[k] = reg[std::size_t(k)].data();
      const std::vector<onset> want = gatherplainly(planes, keyof, n);
      ASSERT_GT(want.size(), std::size_t(n) / 4) << n << " " << song;
      std::vector<onset> got(4 * (std::size_t(n) / 3 + 2));
      for (const std::size_t room : {got.size(), want.size() - 1, want.size() / 2 + 1, std::size_t(200), std::size_t(1)}) {
        if (room == 0 || room > got.size()) continue;
        const std::size_t kept = gatheronsets(planes, keyof, n, got.data(), room);
        ASSERT_EQ(kept, std::min(room, want.size())) << n << " " << song << " room " << room;
        for (std::size_t k = 0; k < kept; ++k) {
          const onset &a = got[k], &b = want[k];
          ASSERT_TRUE(a.frame == b.frame && a.weight == b.weight && a.key == b.key && a.channel == b.channel)
              << n << " " << song << " room " << room << " onset " << k << ": frame " << a.frame << " vs " << b.frame;
          if (kept == want.size()) {
            ASSERT_EQ(a.length, b.length) << n << " " << song << " onset " << k;
          }
        }
      }
    }
}

}  // namespace

// The finder's tables of each channel's key in each frame against the
// plain look-ups it makes without room: the same beat, meter and bar lines
// (the repeats of whole bars decide a meter where the accents alike).
TEST(Beat, TablesOfKeysGiveThePlainLookupsBeat) {
  auto same = [](const beatfound &a, const beatfound &b) {
    if (a.found != b.found || a.downbeat != b.downbeat || a.pickup != b.pickup || a.count != b.count) return false;
    for (int s = 0; s < a.count; ++s)
      if (a.section[s].frame != b.section[s].frame || a.section[s].beat != b.section[s].beat ||
          a.section[s].rows != b.section[s].rows || a.section[s].swing != b.section[s].swing ||
          a.section[s].meter != b.section[s].meter)
        return false;
    return true;
  };
  uint32_t x = 77;
  auto rnd = [&](uint32_t m) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % m;
  };
  std::vector<song> songs;
  for (int beats : {3, 4})
    for (int bars : {6, 16, 90}) {  // short of the repeats' lags, around them, past a thousand onsets
      song s;
      for (int k = 0; k < bars; ++k) s.bar(beats, {6, 6, 6, 6});
      songs.push_back(s);
    }
  {
    // Bars alike in their accents, a phrase of three bars against one of
    // four in the keys, and onsets a frame off their rows now and then.
    song s;
    for (int k = 0; k < 60; ++k) s.bar(4, {5, 5, 5, 5, 5, 5});
    for (std::size_t i = 0; i < s.o.size(); ++i) {
      s.o[i].weight = 60;
      s.o[i].key = int16_t(40 + (i / 24) % 3 * 5 + int(rnd(2)));
      if (rnd(8) == 0 && s.o[i].frame > 0 && (i == 0 || s.o[i - 1].frame < s.o[i].frame - 1)) --s.o[i].frame;
    }
    songs.push_back(s);
  }
  // Rows alike in strength, so that only the repeats tell three from
  // four: each beat's keys from a phrase of three beats or from one of
  // four, the first the more often from song to song, so that some songs
  // lie near the line between the meters.
  for (int seed = 0; seed < 48; ++seed) {
    song s;
    const uint32_t threes = 30 + uint32_t(seed);  // in 100
    int16_t three[3], four[4];
    for (int16_t &key : three) key = int16_t(40 + rnd(30));
    for (int16_t &key : four) key = int16_t(70 + rnd(30));
    for (int beat = 0; beat < 200; ++beat) {
      const bool bythree = rnd(100) < threes;
      for (int r = 0; r < 4; ++r) {
        const int16_t key = int16_t((bythree ? three[beat % 3] : four[beat % 4]) + r);
        s.o.push_back(onset{s.at, 6, 60, key, int16_t(r == 0 ? 0 : 1)});
        s.at += 6;
      }
    }
    songs.push_back(s);
  }
  // The same near the line, with onsets the table must place or refuse: a
  // second note on a channel in the first frames (which no lag reaches),
  // chords on a channel later (which the table can't hold), drum hits of
  // no key, and a first onset so far before the rest that the frames don't
  // fit a table.
  for (int seed = 0; seed < 32; ++seed) {
    song s;
    const uint32_t threes = 35 + uint32_t(seed);
    int16_t three[3], four[4];
    for (int16_t &key : three) key = int16_t(40 + rnd(30));
    for (int16_t &key : four) key = int16_t(70 + rnd(30));
    const int variant = seed % 4;
    if (variant == 3) s.at = 20000;
    for (int beat = 0; beat < 200; ++beat) {
      const bool bythree = rnd(100) < threes;
      for (int r = 0; r < 4; ++r) {
        const int16_t key = int16_t((bythree ? three[beat % 3] : four[beat % 4]) + r);
        s.o.push_back(onset{s.at, 6, 60, key, int16_t(r == 0 ? 0 : 1)});
        if (variant == 0 && beat == 0 && r == 1) s.o.push_back(onset{s.at, 6, 60, int16_t(key + 7), 1});
        if (variant == 1 && beat >= 20) s.o.push_back(onset{s.at, 6, 60, 30, int16_t(r == 0 ? 0 : 1)});
        if (variant == 2 && r % 2 == 0) s.o.push_back(onset{s.at, 2, 90, -1, 3});
        s.at += 6;
      }
    }
    if (variant == 3) s.o.insert(s.o.begin(), onset{0, 6, 60, 50, 0});
    songs.push_back(s);
  }
  // One room for them all, as a context keeps it: the table of keys must
  // come back all 0 from every call (a slot left over would be a key the
  // next song seems to repeat), the chords' refusals included.
  std::vector<unsigned char> room(finderroom);
  auto clean = [&room] { return std::all_of(room.begin(), room.begin() + repeatroom, [](unsigned char b) { return b == 0; }); };
  for (std::size_t k = 0; k < songs.size(); ++k) {
    const song &s = songs[k];
    std::vector<double> st(s.o.size());
    onsetstrengths(s.o.data(), s.o.size(), st.data());
    const beatfound tables = findbeat(s.o.data(), st.data(), s.o.size(), s.at, 50, room.data());
    EXPECT_TRUE(clean()) << k;
    const beatfound plain = findbeat(s.o.data(), st.data(), s.o.size(), s.at, 50, nullptr);
    EXPECT_TRUE(same(tables, plain)) << k << ": meter " << tables.section[0].meter << " and " << plain.section[0].meter;
    for (int32_t beat : {12, 20, 30}) {
      const beatfound ft = forcebeat(s.o.data(), st.data(), s.o.size(), s.at, 50, beat, 0, room.data());
      EXPECT_TRUE(clean()) << k << " beat " << beat;
      const beatfound fp = forcebeat(s.o.data(), st.data(), s.o.size(), s.at, 50, beat, 0, nullptr);
      EXPECT_TRUE(same(ft, fp)) << k << " beat " << beat;
    }
  }
}

// Onsets no table of keys can hold, at every place of a block of the
// checks that come before it is written (eight and four at a time, then
// one by one): a channel past 3 (whose slot would be the next frame's), a
// key past 127 or below -1, a frame before the one before. Each must leave
// the table unwritten (all 0 after the call) and the beat the plain
// look-ups find.
TEST(Beat, OnsetsATableCantHoldLeaveItUnwritten) {
  song base;
  for (int k = 0; k < 40; ++k) base.bar(4, {6, 6, 6, 6});
  std::vector<unsigned char> room(finderroom);
  std::vector<std::size_t> places;
  for (std::size_t i = 100; i < 117; ++i) places.push_back(i);              // in blocks of eight
  for (std::size_t i = base.o.size() - 9; i < base.o.size(); ++i) places.push_back(i);  // the last blocks
  for (int kind = 0; kind < 5; ++kind)
    for (const std::size_t i : places) {
      std::vector<onset> o = base.o;
      if (kind == 0) o[i].channel = 4;
      if (kind == 1) o[i].channel = -1;
      if (kind == 2) o[i].key = 128;
      if (kind == 3) o[i].key = -2;
      if (kind == 4) o[i].frame = o[i - 1].frame - 1;
      std::vector<double> st(o.size());
      onsetstrengths(o.data(), o.size(), st.data());
      const beatfound tables = findbeat(o.data(), st.data(), o.size(), base.at, 50, room.data());
      EXPECT_TRUE(std::all_of(room.begin(), room.begin() + repeatroom, [](unsigned char b) { return b == 0; }))
          << "kind " << kind << " at " << i;
      const beatfound plain = findbeat(o.data(), st.data(), o.size(), base.at, 50, nullptr);
      ASSERT_TRUE(tables.found && plain.found) << "kind " << kind << " at " << i;
      EXPECT_EQ(tables.section[0].beat, plain.section[0].beat);
      EXPECT_EQ(tables.section[0].meter, plain.section[0].meter);
      EXPECT_EQ(tables.downbeat, plain.downbeat);
    }
}

TEST(Beat, BassAFrameOffItsBarLinesEveryThirdBar) {
  // Hi-hats on rows of 6 frames from the second beat on, beats a little
  // louder; the bass a frame early or late (its channel's lag) on the bar
  // line of every third bar of four beats, 288 frames apart. Only the bass
  // tells the bar lines; as the song starts later, its strength falls a
  // frame before, on or past the multiple of the beat's and bar's periods
  // (288).
  for (int32_t lag : {-1, 1})
    for (int32_t shift : {0, 96, 192, 287}) {
      std::vector<onset> o;
      for (int32_t r = 4; r < 16 * 16; ++r) {
        const int32_t f = shift + 6 * r;
        if (r % 48 == 0) o.push_back(onset{f + lag, 48, 120, int16_t(36 + r / 48 % 3), 0});
        o.push_back(onset{f, 6, r % 4 == 0 ? 60 : 45, int16_t(60 + r % 5), 1});
      }
      const beatfound f = findbeat(o.data(), o.size(), shift + 6 * 16 * 16 + 1, 50);
      ASSERT_TRUE(f.found) << lag << " " << shift;
      EXPECT_EQ(f.section[0].beat, 24) << lag << " " << shift;
      EXPECT_EQ(f.section[0].meter, 4) << lag << " " << shift;
      // (The bar line on the whole sixteenths of frame 0: a frame from the
      // hi-hats' where they start a frame before them.)
      EXPECT_LE(std::abs(((f.downbeat - shift) % 96 + 144) % 96 - 48), 1) << lag << " " << shift << ": " << f.downbeat;
    }
}
