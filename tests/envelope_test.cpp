// The envelope generator frame by frame: levels of ramps, holds and slow
// repeats, the pitch of fast repeats, restarts, and the old format's rule.
// The expected levels were worked out apart from the code, by sampling
// each shape's waveform 10,000 times a frame.
#include <gtest/gtest.h>

#include <vector>

#include "../src/voice/envelope.h"

using namespace ymscore;

namespace {

using values = std::vector<int>;

struct planes {
  std::vector<unsigned char> r11, r12, r13;
  explicit planes(int n, int ep = 0, int shape = 0xFF)
      : r11(std::size_t(n), static_cast<unsigned char>(ep & 0xFF)), r12(std::size_t(n), static_cast<unsigned char>(ep >> 8)),
        r13(std::size_t(n), 0xFF) {
    if (shape != 0xFF) r13[0] = static_cast<unsigned char>(shape);
  }
};

struct result {
  values state, tone;
};

result run(const planes &p, uint32_t clock = 2000000, uint32_t rate = 50, bool ym2 = false) {
  const int n = int(p.r13.size());
  std::vector<unsigned char> state(std::size_t(n), 0xEE);  // every level wanted
  std::vector<uint16_t> tone(std::size_t(n), 0xEEEE);
  envelopeframes(p.r11.data(), p.r12.data(), p.r13.data(), n, clock, rate, ym2, state.data(), tone.data());
  return {values(state.begin(), state.end()), values(tone.begin(), tone.end())};
}

constexpr int dead = envdead, buzz = buzzlevel | envbuzz;

// EP 625 at 2 MHz and 50 Hz: a ramp of 80 ms, four frames of four steps.
TEST(Envelope, OneShotRampsByFrame) {
  struct row {
    int shape;
    values state;
  };
  const row rows[] = {
      {0, {14, 10, 6, 2, dead, dead}},  // decay, then 0
      {9, {14, 10, 6, 2, dead, dead}},
      {4, {2, 6, 10, 14, dead, dead}},  // attack, then 0
      {15, {2, 6, 10, 14, dead, dead}},
      {11, {14, 10, 6, 2, 15, 15}},     // decay, then 15
      {13, {2, 6, 10, 14, 15, 15}},     // attack, then 15
  };
  for (const row &r : rows) {
    const result got = run(planes(6, 625, r.shape));
    EXPECT_EQ(got.state, r.state) << "shape " << r.shape;
    EXPECT_EQ(got.tone, values(6, 0)) << "shape " << r.shape;
  }
}

// At the start the envelope is as after a reset, shape 0 just written;
// 0xFF is no write, so it runs on; every other value restarts it, its low
// four bits the shape.
TEST(Envelope, RestartsOnlyOnWrites) {
  EXPECT_EQ(run(planes(6, 625)).state, (values{14, 10, 6, 2, dead, dead}));
  planes p(8, 625, 0);
  p.r13[2] = 0x00;
  p.r13[4] = 0x2D;  // shape 13
  EXPECT_EQ(run(p).state, (values{14, 10, 14, 10, 2, 6, 10, 14}));
}

// Frames whose loudness is not wanted cost no level, and the generator
// runs on through them.
TEST(Envelope, UnwantedFramesRunOn) {
  const planes p(5, 625, 0);
  std::vector<unsigned char> state = {1, 0, 1, 0, 0};
  std::vector<uint16_t> tone(5, 0xEEEE);
  envelopeframes(p.r11.data(), p.r12.data(), p.r13.data(), 5, 2000000, 50, false, state.data(), tone.data());
  EXPECT_EQ(values(state.begin(), state.end()), (values{14, 0, 6, 0, dead}));
  EXPECT_EQ(values(tone.begin(), tone.end()), values(5, 0));
}

// A one-shot much shorter than a frame is a soft click in its frame.
TEST(Envelope, ClickShorterThanAFrame) {
  EXPECT_EQ(run(planes(2, 0, 0)).state, (values{5, dead}));  // period 0 counts as 1
  EXPECT_EQ(run(planes(2, 1, 0)).state, (values{5, dead}));
}

// Below 30 Hz a repeat is a level that moves frame by frame.
TEST(Envelope, SlowRepeatsAsLevels) {
  EXPECT_EQ(run(planes(12, 200, 10)).state, (values{12, 5, 13, 7, 11, 13, 4, 13, 8, 9, 13, 4}));
  EXPECT_EQ(run(planes(12, 400, 14)).state, (values{4, 10, 14, 11, 4, 3, 9, 14, 11, 5, 2, 8}));
  EXPECT_EQ(run(planes(8, 300, 8)).state, (values{13, 11, 12, 12, 12, 13, 11, 13}));
}

// From 30 Hz a repeat is a pitch: the saws at C / (256 EP), the
// triangles at C / (512 EP), the tone period of the same pitch 16 or 32 EP.
TEST(Envelope, FastRepeatsArePitches) {
  struct row {
    int shape, ep;
    uint32_t clock;
    int state, tone;
  };
  const row rows[] = {
      {8, 100, 2000000, buzz, 1600},   // 78.1 Hz
      {12, 100, 2000000, buzz, 1600},
      {10, 100, 2000000, buzz, 3200},  // 39.1 Hz
      {14, 100, 2000000, buzz, 3200},
      {8, 260, 2000000, buzz, 4160},   // 30.05 Hz
      {12, 130, 1000000, buzz, 2080},  // 30.05 Hz
      {8, 1, 2000000, buzz, 16},       // 7,812.5 Hz
  };
  for (const row &r : rows) {
    const result got = run(planes(3, r.ep, r.shape), r.clock);
    EXPECT_EQ(got.state, values(3, r.state)) << "shape " << r.shape << " EP " << r.ep;
    EXPECT_EQ(got.tone, values(3, r.tone)) << "shape " << r.shape << " EP " << r.ep;
  }
  EXPECT_EQ(run(planes(1, 261, 8)).tone, values{0});            // 29.9 Hz
  EXPECT_EQ(run(planes(1, 131, 8), 1000000).tone, values{0});   // 29.8 Hz
  EXPECT_EQ(run(planes(1, 60000, 10)).tone, values{0});
  EXPECT_EQ(run(planes(1, 100, 8), 0).tone, values{1600});      // clock 0 counts as 2 MHz
  // A period too long for sixteen bits of tone is not reached above 30 Hz
  // at any clock the header can give.
  EXPECT_EQ(run(planes(1, 65535, 8), 0xFFFFFFFF).tone, values{0xFFFF});
}

TEST(Envelope, RepeatFrequency) {
  EXPECT_DOUBLE_EQ(envelopehz(8, 100, 2000000), 78.125);
  EXPECT_DOUBLE_EQ(envelopehz(14, 100, 2000000), 39.0625);
  EXPECT_DOUBLE_EQ(envelopehz(10, 0, 0), 2000000.0 / 512);
  EXPECT_EQ(envelopehz(13, 100, 2000000), 0);
  EXPECT_EQ(envelopehz(0, 100, 2000000), 0);
}

// The frame rate sets how far a frame moves: at 200 Hz a 625 ramp takes
// sixteen frames of one step.
TEST(Envelope, FrameRate) {
  const result got = run(planes(17, 625, 0), 2000000, 200);
  values want;
  for (int l = 15; l >= 1; --l) want.push_back(l);
  want.push_back(0);  // step 15, level 0, is still part of the ramp
  want.push_back(dead);
  EXPECT_EQ(got.state, want);
}

// The old drum format: a written r13 plays shape 10 at period r11, r12 set
// to 0; the period holds until the next write.
TEST(Envelope, OldFormatShapeAndPeriod) {
  planes p(3, 0x0764, 0);  // r12 7, r11 100
  p.r11[1] = 200;           // not written: ignored
  p.r11[2] = 50;
  p.r13[2] = 0x0C;          // written: shape 10 all the same
  const result old = run(p, 2000000, 50, true);
  EXPECT_EQ(old.state, values(3, buzz));
  EXPECT_EQ(old.tone, (values{3200, 3200, 1600}));
  // Elsewhere r12 counts and r13 is the shape: 0x764 gives a slow decay.
  const result now = run(p, 2000000, 50, false);
  EXPECT_EQ(now.tone, (values{0, 0, 0}));
  // Before any write the old format's period is 0, counted as 1: the
  // reset's shape 0 is over at once.
  EXPECT_EQ(run(planes(2, 100), 2000000, 50, true).state, (values{5, dead}));
}

}  // namespace
