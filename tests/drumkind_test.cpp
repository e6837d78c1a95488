// The key of a digidrum sample: made-up drums of each kind, in both forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "../src/voice/drumkind.h"

using namespace ymscore;

namespace {

using sample = std::vector<unsigned char>;

// A decaying sine of hz at 6,083 samples a second, with some white noise,
// as unsigned 8-bit levels, or as 4-bit levels (the peak at 15).
sample drum(double hz, double noise, int length, bool fourbit) {
  sample s(static_cast<std::size_t>(length));
  uint32_t seed = 1;
  for (int i = 0; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double white = double(seed >> 16 & 0x7FFF) / 0x4000 - 1;
    const double decay = std::exp(-3.0 * i / length);
    const double x = decay * ((1 - noise) * std::sin(2 * M_PI * hz * i / 6083) + noise * white);
    if (fourbit) {
      // The chip's levels are 3 dB apart: an amplitude of 0.5 + x / 2 is
      // the nearest level's.
      const double a = 0.5 + x / 2;
      const int level = a <= 0 ? 0 : std::max(0, std::min(15, int(std::lround(15 + 20 * std::log10(a) / 3))));
      s[std::size_t(i)] = static_cast<unsigned char>(level);
    } else {
      s[std::size_t(i)] = static_cast<unsigned char>(std::lround(127.5 + 127 * x));
    }
  }
  return s;
}

TEST(DrumKind, KindsInBothForms) {
  struct row {
    double hz, noise;
    int length, key;
  };
  const row rows[] = {
      {80, 0.05, 700, bassdrum},
      {200, 0.1, 600, bassdrum},
      {900, 0.3, 600, snare},
      {900, 0.5, 1200, snare},
      {0, 1, 400, closedhihat},    // white noise, 66 ms
      {0, 1, 2400, crashcymbal},   // 0.39 s
  };
  for (const row &r : rows)
    for (bool fourbit : {false, true}) {
      const sample s = drum(r.hz, r.noise, r.length, fourbit);
      EXPECT_EQ(samplekey(s.data(), int32_t(s.size()), fourbit, 6083), r.key)
          << r.hz << " Hz, noise " << r.noise << (fourbit ? ", 4-bit" : ", 8-bit") << ": "
          << samplehz(s.data(), int32_t(s.size()), fourbit, 6083) << " Hz";
    }
}

// The attack decides: a bass drum's first 40 ms of an 80 Hz thud, then a
// rattle of noise twice as long, is a bass drum; the rattle alone a hi-hat.
TEST(DrumKind, KindOfTheAttack) {
  for (bool fourbit : {false, true}) {
    const sample thud = drum(80, 0.05, 243, fourbit), rattle = drum(0, 1, 486, fourbit);
    sample both = thud;
    both.insert(both.end(), rattle.begin(), rattle.end());
    EXPECT_EQ(samplekey(both.data(), int32_t(both.size()), fourbit, 6083), bassdrum) << fourbit;
    EXPECT_EQ(samplekey(rattle.data(), int32_t(rattle.size()), fourbit, 6083), closedhihat) << fourbit;
  }
}

// A sine's mean frequency is its own.
TEST(DrumKind, SineFrequency) {
  const sample s = drum(500, 0, 6083, false);
  EXPECT_NEAR(samplehz(s.data(), int32_t(s.size()), false, 6083), 500, 10);
  // At twice the rate the same bytes are an octave up.
  EXPECT_NEAR(samplehz(s.data(), int32_t(s.size()), false, 12166), 1000, 20);
}

// The same bytes asked again, in a length, a rate or a form that gives
// another key, get that key, each time they come back.
TEST(DrumKind, SameBytesOtherKey) {
  // White noise: the same 40 ms attack, a hi-hat short, a cymbal long.
  const sample noise = drum(0, 1, 2400, false);
  // 200 Hz in 200 bytes, the whole attack at either rate: at 6,083 a
  // second a thud, at 30,000 a snare.
  const sample low = drum(200, 0.05, 200, false);
  // An 80 Hz wave in the high four bits, noise in the low four: as bytes a
  // thud, as the chip's levels noise.
  sample both(400);
  const sample slow = drum(80, 0, 400, false), rattle = drum(0, 1, 400, false);
  for (std::size_t i = 0; i < both.size(); ++i)
    both[i] = static_cast<unsigned char>((slow[i] & 0xF0) | (rattle[i] >> 4));
  struct ask {
    const sample *s;
    int32_t length;
    bool fourbit;
    double rate;
    int key;
  };
  const ask asks[] = {
      {&noise, 2400, false, 6083, crashcymbal}, {&noise, 400, false, 6083, closedhihat},
      {&low, 200, false, 6083, bassdrum},       {&low, 200, false, 30000, snare},
      {&both, 400, false, 6083, bassdrum},      {&both, 400, true, 6083, closedhihat},
  };
  // Without a memo, and with one kept over the rounds.
  std::unique_ptr<samplememo> memo(new samplememo);
  memo->clear();
  for (samplememo *m : {static_cast<samplememo *>(nullptr), memo.get()}) {
    for (int round = 0; round < 3; ++round)
      for (const ask &a : asks)
        EXPECT_EQ(samplekey(a.s->data(), a.length, a.fourbit, a.rate, m), a.key)
            << (m ? "kept, " : "afresh, ") << "round " << round << ", " << a.length << " bytes at " << a.rate
            << (a.fourbit ? ", 4-bit" : ", 8-bit") << ": " << samplehz(a.s->data(), a.length, a.fourbit, a.rate)
            << " Hz";
    // Backwards, so that each is asked straight after another setting of
    // the same bytes the other way round.
    for (int k = int(std::size(asks)) - 1; k >= 0; --k)
      EXPECT_EQ(samplekey(asks[k].s->data(), asks[k].length, asks[k].fourbit, asks[k].rate, m), asks[k].key) << k;
  }
}

// The memo keeps the bytes, not where they lie: a buffer written over
// gets the key of its new sound. More samples than it keeps, asked twice,
// each get their own key as its oldest entries make room.
TEST(DrumKind, MemoKeepsBytes) {
  std::unique_ptr<samplememo> memo(new samplememo);
  memo->clear();
  const sample thud = drum(100, 0.05, 300, false), hiss = drum(0, 1, 300, false);
  sample place = thud;
  EXPECT_EQ(samplekey(place.data(), 300, false, 6083, memo.get()), bassdrum);
  place = hiss;
  EXPECT_EQ(samplekey(place.data(), 300, false, 6083, memo.get()), closedhihat);
  place = thud;
  EXPECT_EQ(samplekey(place.data(), 300, false, 6083, memo.get()), bassdrum);

  // Each its own bytes: a thud or a hiss, one byte moved by one.
  const int many = 2 * samplememo::entries + 3;
  std::vector<sample> samples;
  for (int k = 0; k < many; ++k) {
    samples.push_back(k % 2 ? hiss : thud);
    samples.back()[std::size_t(k) % 240] ^= 1;
  }
  for (int round = 0; round < 2; ++round)
    for (int k = 0; k < many; ++k)
      EXPECT_EQ(samplekey(samples[std::size_t(k)].data(), 300, false, 6083, memo.get()), k % 2 ? closedhihat : bassdrum)
          << "round " << round << ", sample " << k;
}

TEST(DrumKind, NoSound) {
  const sample flat(100, 0x80), one(1, 0x10), high(50, 0xF7);  // 0xF7: level 7 throughout
  EXPECT_EQ(samplekey(flat.data(), 100, false, 6083), 0);
  EXPECT_EQ(samplekey(one.data(), 1, false, 6083), 0);
  EXPECT_EQ(samplekey(nullptr, 0, true, 6083), 0);
  EXPECT_EQ(samplekey(high.data(), 50, true, 6083), 0);
}

}  // namespace
