/*
 * Runs one track writer at a time over small register dumps and compares the event bytes it leaves
 * with a literal list. The order of calls is fixed: load the dump, take a fresh run state, find
 * the streams, write the track, then collect its bytes; voices need the pitch table built as well.
 * Expected bytes come in groups of delta, key and velocity, velocity 0 being a release, and no
 * status byte appears among them.
 */
#include <gtest/gtest.h>

#include "dump.h"

namespace {

// The events one track writer puts between a track's opening and its end.
bytes voiceevents(const dump &d, int ch) {
  d.load();
  // Voice keys come from the table in the shared testws(), so it is rebuilt for 2 MHz here;
  // otherwise they would depend on the test that ran before.
  buildtable(testws(), 2000000);
  runstate rs = freshstate();
  findstreams(rs);
  voicetrack(rs, ch, false);
  return written(rs);
}

// Drum keys are 35 plus the noise value, so no pitch table is built.
bytes drumevents(const dump &d, bool enabled = true) {
  d.load();
  runstate rs = freshstate();
  findstreams(rs);
  drumtrack(rs, enabled ? drumrule::classic : drumrule::none, false);
  return written(rs);
}

bytes repeat(int value, int count) { return bytes(std::size_t(count), static_cast<unsigned char>(value)); }

struct voicecase {
  const char *what;
  bytes fine, coarse, amplitude;
  bytes expected;
};

// A change of key writes a release of the old key, key 0 at first, then a strike of the new one.
// Fine 0x1C with coarse 1 is period 284, key 69; fine 0x10 is 272, key 70. Velocity is eight times
// the amplitude, so 15 gives 120.
TEST(voicetrack, rules) {
  const voicecase cases[] = {
      {"a held key gives one event", {0x1C, 0x1C}, {1, 1}, {15, 15}, {0, 0, 0, 0, 69, 120}},
      {"period 0 throughout gives nothing", {0, 0, 0}, {0, 0, 0}, {15, 15, 15}, {}},
      {"the first event's delta is its frame", {0, 0, 0, 0x1C}, {0, 0, 0, 1}, {9, 9, 9, 9}, {3, 0, 0, 0, 69, 72}},
      {"amplitude changes alone write nothing", {0x1C, 0x1C, 0x1C}, {1, 1, 1}, {15, 3, 0}, {0, 0, 0, 0, 69, 120}},
      {"velocity comes from the frame of the change", {0x1C, 0x10}, {1, 1}, {2, 0}, {0, 0, 0, 0, 69, 16, 1, 69, 0, 0, 70, 0}},
      {"a change back to period 0 strikes key 0", {0x1C, 0}, {1, 0}, {15, 7}, {0, 0, 0, 0, 69, 120, 1, 69, 0, 0, 0, 56}},
      {"periods 1 and 4095 are both key 1", {1, 0xFF, 1}, {0, 0x0F, 0}, {15, 15, 15}, {0, 0, 0, 0, 1, 120}},
      {"the envelope bit plays at 127", {0x1C, 0x10, 0x1C}, {1, 1, 1}, {16, 31, 255}, {0, 0, 0, 0, 69, 127, 1, 69, 0, 0, 70, 127, 1, 70, 0, 0, 69, 127}},
      {"a coarse period keeps its low four bits", {0x1C, 0x1C, 0x1C}, {0x11, 0xF1, 0x01}, {15, 15, 15}, {0, 0, 0, 0, 69, 120}},
      {"coarse 0xFF reads the last entry", {0xFF}, {0xFF}, {15}, {0, 0, 0, 0, 1, 120}},
  };
  for (const voicecase &c : cases) {
    for (int ch = 0; ch < 3; ++ch) {
      dump d(int(c.fine.size()));
      d.set(2 * ch, c.fine).set(2 * ch + 1, c.coarse).set(8 + ch, c.amplitude);
      EXPECT_EQ(voiceevents(d, ch), c.expected) << c.what << ", channel " << ch;
    }
  }
}

// Other channels' registers never leak into a track.
TEST(voicetrack, readsonlyitsownregisters) {
  // Channel 0 keeps an audible amplitude and loses only its period, so any note in the result
  // would have to come from another channel's registers.
  dump d(3);
  for (int k = 0; k < 14; ++k) d.set(k, {0x1C, 0x2C, 0x3C});
  d.set(0, {0, 0, 0}).set(1, {0, 0, 0});
  EXPECT_EQ(voiceevents(d, 0), bytes{});
}

TEST(voicetrack, twobytedelta) {
  // The period is set for 200 of the 201 frames, so the change to key 0 falls at frame 200. That
  // needs a two-byte delta: 200 = 1 * 128 + 72, written 0x81 0x48.
  dump d(201);
  d.set(0, repeat(0x1C, 200)).set(1, repeat(1, 200)).set(8, repeat(15, 201));
  EXPECT_EQ(voiceevents(d, 0), hexbytes({0, 0, 0, 0, 69, 120, 0x81, 0x48, 69, 0, 0, 0, 120}));
}

struct drumcase {
  const char *what;
  bytes noise, mixer, a, b, c;
  bytes expected;
};

// Under the classic rule a source strikes when its mixer bit (8, 0x10, 0x20 for A, B, C) is set
// and its amplitude is not 0, after a frame where that did not hold. In the silence case this
// fails in frame 1 only, so the one hit is in frame 2: noise 4 gives key 39, amplitude 3 velocity
// 24.
TEST(drumtrack, rules) {
  const drumcase cases[] = {
      {"a hit where the condition starts", {0, 0, 0}, {0, 8, 8}, {15, 15, 15}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0, 0, 35, 120}},
      {"a condition held from frame 0 never strikes", {0, 0, 0}, {8, 8, 8}, {15, 15, 15}, {0, 0, 0}, {0, 0, 0}, {}},
      {"three sources in one frame, in order A, B, C",
       {0, 0}, {0, 0x38}, {15, 15}, {8, 8}, {1, 1},
       {1, 0, 0, 0, 35, 120, 0, 35, 0, 0, 35, 64, 0, 35, 0, 0, 35, 8}},
      {"silence arms as a clear mixer bit does",
       {4, 4, 4, 5}, {8, 8, 8, 8}, {3, 0, 3, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {2, 0, 0, 0, 39, 24}},
      {"a later hit releases the earlier key, whichever source struck it",
       {1, 1, 2, 2, 2}, {0, 0x08, 0x10, 0x00, 0x10}, {9, 9, 9, 9, 9}, {5, 5, 5, 5, 5}, {0, 0, 0, 0, 0},
       {1, 0, 0, 0, 36, 72, 1, 36, 0, 0, 37, 40, 2, 37, 0, 0, 37, 40}},
      {"mixer bits of other sources don't count", {0, 0}, {0, 0x30}, {15, 15}, {0, 0}, {0, 0}, {}},
      {"the envelope bit strikes at 127", {0, 0}, {0, 0x20}, {0, 0}, {0, 0}, {0, 16}, {1, 0, 0, 0, 35, 127}},
      {"noise 31 gives key 66", {31, 31}, {0, 8}, {1, 1}, {0, 0}, {0, 0}, {1, 0, 0, 0, 66, 8}},
      {"noise 92 gives key 127", {92, 92}, {0, 8}, {1, 1}, {0, 0}, {0, 0}, {1, 0, 0, 0, 127, 8}},
      {"noise above 92 is written as 127", {0, 93, 0, 255}, {0, 8, 0, 8}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0},
       {1, 0, 0, 0, 127, 8, 2, 127, 0, 0, 127, 8}},
  };
  for (const drumcase &c : cases) {
    dump d(int(c.noise.size()));
    d.set(6, c.noise).set(7, c.mixer).set(8, c.a).set(9, c.b).set(10, c.c);
    EXPECT_EQ(drumevents(d), c.expected) << c.what;
  }
}

TEST(drumtrack, offwritesnothing) {
  dump d(4);
  d.set(6, {0, 1, 2, 3}).set(7, {0, 0x38, 0, 0x38}).set(8, {15, 15, 15, 15}).set(9, {15, 15, 15, 15});
  // The same dump must give hits under the classic rule, or the empty result with drums off would
  // prove nothing.
  EXPECT_NE(drumevents(d, true), bytes{});
  EXPECT_EQ(drumevents(d, false), bytes{});
}

}  // namespace

namespace {

// The command line's noise rule strikes where the chip plays noise (the
// mixer bit clear); nothing sounds before the dump, so a channel playing
// noise from frame 0 strikes there.
TEST(drumtrack, noiserule) {
  // Worked case: 0xF7 clears only bit 3, so A starts in frame 2 with noise 5 and amplitude 9,
  // giving key 40 at velocity 72.
  const drumcase cases[] = {
      {"noise from frame 0 strikes at once", {3, 3}, {0x30, 0x30}, {15, 15}, {0, 0}, {0, 0}, {0, 0, 0, 0, 38, 120}},
      {"a set bit is no noise", {3, 3, 3}, {0x38, 0x38, 0x38}, {15, 15, 15}, {15, 15, 15}, {15, 15, 15}, {}},
      {"noise starting later", {0, 0, 5}, {0xFF, 0xFF, 0xF7}, {9, 9, 9}, {0, 0, 0}, {0, 0, 0}, {2, 0, 0, 0, 40, 72}},
      {"silence rearms", {1, 1, 1, 1}, {0x10, 0x10, 0x10, 0x10}, {4, 0, 4, 4}, {0, 0, 0, 0}, {0, 0, 0, 0},
       {0, 0, 0, 0, 36, 32, 2, 36, 0, 0, 36, 32}},
      {"three sources in one frame, in order A, B, C",
       {0, 0}, {0x3F, 0x07}, {15, 15}, {8, 8}, {1, 1},
       {1, 0, 0, 0, 35, 120, 0, 35, 0, 0, 35, 64, 0, 35, 0, 0, 35, 8}},
  };
  for (const drumcase &c : cases) {
    dump d(int(c.noise.size()));
    d.set(6, c.noise).set(7, c.mixer).set(8, c.a).set(9, c.b).set(10, c.c);
    d.load();
    runstate rs = freshstate();
    findstreams(rs);
    drumtrack(rs, drumrule::noise, false);
    EXPECT_EQ(written(rs), c.expected) << c.what;
  }
}

// With release, the last note struck loud is released at frame n, and the
// track has no time left to run; a last note struck at velocity 0 needs no
// release.
TEST(release, lastnoteatframen) {
  buildtable(testws(), 2000000);
  const struct {
    const char *what;
    bytes fine, coarse, amplitude;
    bytes expected;
    // The writer's return value: frames from its last event to the dump's end. The silent note
    // starts at frame 1 of 3, so 2 remain; with no event the whole length remains.
    int32_t rest;
  } cases[] = {
      {"one held note", {0x1C, 0x1C, 0x1C}, {1, 1, 1}, {15, 15, 15}, {0, 0, 0, 0, 69, 120, 3, 69, 0}, 0},
      {"the last of two", {0x1C, 0x10, 0x10}, {1, 1, 1}, {15, 8, 8}, {0, 0, 0, 0, 69, 120, 1, 69, 0, 0, 70, 64, 2, 70, 0}, 0},
      {"a silent last note", {0x1C, 0x10, 0x10}, {1, 1, 1}, {15, 0, 0}, {0, 0, 0, 0, 69, 120, 1, 69, 0, 0, 70, 0}, 2},
      {"no note at all", {0, 0, 0, 0}, {0, 0, 0, 0}, {15, 15, 15, 15}, {}, 4},
  };
  for (const auto &c : cases) {
    dump d(int(c.fine.size()));
    d.set(0, c.fine).set(1, c.coarse).set(8, c.amplitude);
    d.load();
    runstate rs = freshstate();
    findstreams(rs);
    EXPECT_EQ(voicetrack(rs, 0, true), c.rest) << c.what;
    EXPECT_EQ(written(rs), c.expected) << c.what;
  }
  // The drum track's last hit, released at the end of a two-byte delta.
  dump d(300);
  // The mixer bit is clear again from frame 2 on, so the hit at frame 1 stays the last. Its
  // release at frame 300 is 299 frames later: 299 = 2 * 128 + 43, written 0x82 0x2B.
  d.set(7, hexbytes({0, 0x08})).set(8, hexbytes({15, 15})).set(6, hexbytes({2, 2}));
  d.load();
  runstate rs = freshstate();
  findstreams(rs);
  EXPECT_EQ(drumtrack(rs, drumrule::classic, true), 0);
  EXPECT_EQ(written(rs), hexbytes({1, 0, 0, 0, 37, 120, 0x82, 0x2B, 37, 0}));
}

}  // namespace
