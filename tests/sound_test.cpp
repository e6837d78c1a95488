// The sound rules: small frame tables with the exact bytes of the tracks,
// the size bound, and the notes of every real YM3 dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dump.h"
#include "midicheck.h"
#include "soundcheck.h"

namespace {

const char *const tonenames[3] = {"Tone A", "Tone B", "Tone C"};

bytes chunk(const bytes &body) {
  const std::size_t n = body.size();
  return hexbytes({'M', 'T', 'r', 'k', int(n >> 24), int(n >> 16 & 0xFF), int(n >> 8 & 0xFF), int(n & 0xFF)}) + body;
}

bytes nameevent(const std::string &name) { return hexbytes({0, 0xFF, 3, int(name.size())}) + bytes(name.begin(), name.end()); }

bytes endevent(int delta) { return hexbytes({delta, 0xFF, 0x2F, 0}); }

// Voice track ch of d, the whole chunk, with program 80.
bytes tonetrack(const dump &d, int ch, bool enabled = true, int32_t *notes = nullptr) {
  runstate rs = planesof(d);
  beginchunk(rs);
  trackname(rs, tonenames[ch]);
  soundtrack(rs, ch, 80, enabled);
  if (notes) {  // counted as the verbose line counts them, behind a header's 14 bytes
    const bytes file = bytes(14, 0) + written(rs);
    *notes = notesin(file.data(), file.size());
  }
  return written(rs);
}

bytes drumtrackof(const dump &d, bool enabled = true) {
  runstate rs = planesof(d);
  beginchunk(rs);
  trackname(rs, "Drums");
  noisetrack(rs, enabled);
  return written(rs);
}

// Events written for channel A, moved to channel ch: every status byte
// (the deltas of these tables are below 128) gets the channel.
bytes onchannel(bytes events, int ch) {
  for (unsigned char &b : events)
    if (b >= 0x80 && b < 0xF0) b = static_cast<unsigned char>(b + ch);
  return events;
}

// What every voice track holds before its notes: its name, program 80, the
// bend range of 2 semitones.
bytes toneopening(int ch) {
  return nameevent(tonenames[ch]) +
         onchannel(hexbytes({0, 0xC0, 80, 0, 0xB0, 101, 0, 0, 100, 0, 0, 6, 2, 0, 38, 0}), ch);
}

bytes tonechunk(int ch, const bytes &events, int enddelta) {
  return chunk(toneopening(ch) + onchannel(events, ch) + endevent(enddelta));
}

// The envelope of d rising at once and holding 15 (shape 13 written in
// frame 0 at period 0, no write after): a channel in envelope mode plays
// the top level throughout.
void holdenvelope(dump &d) {
  for (int i = 0; i < d.n; ++i) d.reg[13][std::size_t(i)] = i == 0 ? 13 : 0xFF;
}

// A dump where channel ch plays the given periods and levels with its tone
// off where toneoff is 1; the other channels play period 253 at level 15
// throughout, so that reading their registers would show.
dump tonedump(int ch, const std::vector<int> &periods, const bytes &levels, const bytes &toneoff = {}) {
  dump d(int(periods.size()));
  for (int i = 0; i < d.n; ++i) {
    const std::size_t f = std::size_t(i);
    for (int c = 0; c < 3; ++c) {
      const int p = c == ch ? periods[f] : 253;
      d.reg[std::size_t(2 * c)][f] = static_cast<unsigned char>(p & 0xFF);
      d.reg[std::size_t(2 * c + 1)][f] = static_cast<unsigned char>(p >> 8);
      d.reg[std::size_t(8 + c)][f] = c == ch ? levels[f] : 15;
    }
    d.reg[7][f] = static_cast<unsigned char>(0x38 | (f < toneoff.size() && toneoff[f] ? 1 << ch : 0));
    d.reg[6][f] = static_cast<unsigned char>(i * 7);
  }
  holdenvelope(d);
  return d;
}

std::vector<int> times(int p, int count) { return std::vector<int>(std::size_t(count), p); }

// Periods at 2 MHz: 284 is key 69 (69.0055), 253 key 71, 225 key 73
// (73.037: a bend of 8344), 279 and 289 are 0.31 and 0.30 semitone either
// side of 69.
struct tonecase {
  const char *what;
  std::vector<int> periods;
  bytes levels, toneoff;
  bytes events;
  int enddelta;
};

TEST(soundtrack, rules) {
  const tonecase cases[] = {
      {"a held tone is one note, released at the end", times(284, 3), {15, 15, 15}, {},
       {0, 0x90, 69, 127, 3, 69, 0}, 0},
      {"a rest ends the note", times(284, 5), {15, 15, 15, 0, 0}, {}, {0, 0x90, 69, 127, 3, 69, 0}, 2},
      {"tone off in the mixer ends it", times(284, 4), {15, 15, 15, 15}, {0, 0, 1, 1},
       {0, 0x90, 69, 127, 2, 69, 0}, 2},
      {"period 0 ends it", {284, 284, 0, 0}, {15, 15, 15, 15}, {}, {0, 0x90, 69, 127, 2, 69, 0}, 2},
      {"nothing sounds before the first note", {284, 284, 284}, {0, 15, 15}, {}, {1, 0x90, 69, 127, 2, 69, 0}, 0},
      {"a re-attack after a rest is a new note", times(284, 4), {15, 0, 15, 15}, {},
       {0, 0x90, 69, 127, 1, 69, 0, 1, 69, 127, 2, 69, 0}, 0},
      {"a one-frame arpeggio step", {284, 253, 284}, {15, 15, 15}, {},
       {0, 0x90, 69, 127, 1, 69, 0, 0, 71, 127, 1, 71, 0, 0, 69, 127, 1, 69, 0}, 0},
      {"a vibrato of 0.3 semitone bends one note", {284, 279, 284, 289, 284}, bytes(5, 15), {},
       {0, 0x90, 69, 127, 1, 0xE0, 2, 74, 1, 23, 64, 1, 65, 54, 1, 23, 64, 1, 0x90, 69, 0}, 0},
      {"a slide of 4 semitones bends, then starts a note where it leaves the range",
       {284, 276, 268, 261, 253, 246, 239, 232, 225}, bytes(9, 15), {},
       {0, 0x90, 69, 127,                                            // 69.01
        1, 0xE0, 1, 80, 1, 39, 96, 1, 123, 110,                      // 69.50, 70.01, 70.47: bends
        1, 0x90, 69, 0, 0, 0xE0, 0, 64, 0, 0x90, 71, 127,            // 71.007 is 2.007 away: a new note
        1, 0xE0, 97, 79, 1, 96, 95, 1, 28, 112,                      // 71.49, 71.99, 72.51
        1, 0x90, 71, 0, 0, 0xE0, 24, 65, 0, 0x90, 73, 127,           // 73.04, bent to it
        1, 73, 0},
       0},
      {"a detuned note starts bent; the next one resets the bend", {225, 225, 284}, {15, 0, 15}, {},
       {0, 0xE0, 24, 65, 0, 0x90, 73, 127, 1, 73, 0, 1, 0xE0, 0, 64, 0, 0x90, 69, 127, 1, 69, 0}, 0},
      {"a detuned note straight after another, and one in tune after it: each bend before its note",
       {284, 225, 284}, {15, 15, 15}, {},
       {0, 0x90, 69, 127, 1, 69, 0, 0, 0xE0, 24, 65, 0, 0x90, 73, 127, 1, 73, 0, 0, 0xE0, 0, 64, 0, 0x90, 69, 127, 1,
        69, 0},
       0},
      {"a swell: velocity of the peak, expression below it, the envelope bit as the top level",
       {284, 284}, {8, 0x10}, {}, {0, 11, 38, 0, 0x90, 69, 127, 1, 0xB0, 11, 127, 1, 0x90, 69, 0}, 0},
      {"expression within a note, and reset at the next", times(284, 5), {10, 15, 12, 0, 15}, {},
       {0, 11, 54, 0, 0x90, 69, 127, 1, 0xB0, 11, 127, 1, 11, 76, 1, 0x90, 69, 0, 1, 0xB0, 11, 127, 0, 0x90, 69,
        127, 1, 69, 0},
       0},
      {"the level and the period keep their low four bits", {0xF11C, 0x011C}, {0xEF, 0x0F}, {},
       {0, 0x90, 69, 127, 2, 69, 0}, 0},
      {"keys above 127 do not sound", {1, 2, 3}, {15, 15, 15}, {}, {}, 3},
  };
  for (const tonecase &c : cases) {
    for (int ch = 0; ch < 3; ++ch) {
      dump d = tonedump(ch, c.periods, c.levels, c.toneoff);
      EXPECT_EQ(tonetrack(d, ch), tonechunk(ch, c.events, c.enddelta)) << c.what << ", channel " << ch;
    }
  }
}

// The curve of the chip's 3 dB steps, as velocity of a note at level L and
// as expression of a later frame at L below a peak of 15.
TEST(soundtrack, levelcurve) {
  for (int level = 1; level < 15; ++level) {
    const int v = int(std::lround(127 * std::pow(10.0, -3.0 * (15 - level) / 40)));
    dump alone = tonedump(0, times(284, 1), {static_cast<unsigned char>(level)});
    EXPECT_EQ(tonetrack(alone, 0), tonechunk(0, hexbytes({0, 0x90, 69, v, 1, 69, 0}), 0)) << "level " << level;
    dump after = tonedump(0, times(284, 2), {15, static_cast<unsigned char>(level)});
    EXPECT_EQ(tonetrack(after, 0), tonechunk(0, hexbytes({0, 0x90, 69, 127, 1, 0xB0, 11, v, 1, 0x90, 69, 0}), 0))
        << "level " << level;
  }
  EXPECT_EQ(std::lround(127 * std::pow(10.0, -3.0 * 14 / 40)), 11);  // the quietest level reaches 11, not 0
}

TEST(soundtrack, longdelta) {
  std::vector<int> periods = times(284, 202);
  bytes levels(202, 0);
  levels[200] = levels[201] = 15;
  EXPECT_EQ(tonetrack(tonedump(0, periods, levels), 0), tonechunk(0, {0x81, 0x48, 0x90, 69, 127, 2, 69, 0}, 0));
  // A long note straight after a short one: its release 200 frames on.
  periods.assign(201, 253);
  periods[0] = 284;
  EXPECT_EQ(tonetrack(tonedump(0, periods, bytes(201, 15)), 0),
            tonechunk(0, {0, 0x90, 69, 127, 1, 69, 0, 0, 71, 127, 0x81, 0x48, 71, 0}, 0));
}

// A clock at which no period gives a key from 0 to 127 (every key above
// it, or every key below 0): nothing sounds, and no key byte above 127 is
// written.
TEST(soundtrack, clockbeyondthekeys) {
  const dump d = tonedump(0, {1, 100, 4095}, {15, 15, 15});
  for (uint32_t clock : {1u, 4000000000u}) {
    runstate rs = planesof(d);
    rs.clock = clock;
    buildtable(testws(), clock);
    beginchunk(rs);
    trackname(rs, tonenames[0]);
    soundtrack(rs, 0, 80, true);
    EXPECT_EQ(written(rs), tonechunk(0, {}, 3)) << clock << " Hz";
  }
  buildtable(testws(), 2000000);
}

// An output without room for a track's worst case, though with room for
// its bytes, takes the events through the gathering, checked as they go:
// the same bytes, with a tick a frame and with a map of two ticks a frame.
TEST(soundtrack, tightroom) {
  std::vector<int> periods;
  bytes levels;
  for (int i = 0; i < 600; ++i) {  // a vibrato, a swell, steps, rests and a long rest
    periods.push_back(i % 50 == 0 ? 253 : 284 + (i % 4) * 3 - 4);
    levels.push_back(static_cast<unsigned char>(i % 97 < 3 || (i > 300 && i < 460) ? 0 : 8 + i % 8));
  }
  std::vector<int32_t> two(periods.size() + 1);
  for (std::size_t i = 0; i < two.size(); ++i) two[i] = int32_t(2 * i);
  for (const int32_t *ticks : {static_cast<const int32_t *>(nullptr), static_cast<const int32_t *>(two.data())}) {
    for (int ch = 0; ch < 3; ++ch) {
      const dump d = tonedump(ch, periods, levels);
      auto track = [&](std::size_t room) {
        runstate rs = planesof(d);
        rs.ticks = ticks;
        beginchunk(rs);
        trackname(rs, tonenames[ch]);
        if (room > 0) rs.end = rs.base + room;
        soundtrack(rs, ch, 80, true);
        EXPECT_FALSE(rs.full);
        return written(rs);
      };
      const bytes roomy = track(0);
      ASSERT_LT(roomy.size(), 16 * periods.size());  // below the worst case
      ASSERT_GT(roomy.size(), 1500u);                // more than a gathering of events
      EXPECT_EQ(track(roomy.size()), roomy) << "channel " << ch << (ticks ? ", two ticks a frame" : "");
    }
  }
}

TEST(soundtrack, notenabled) {
  int32_t notes = -1;
  dump d = tonedump(2, {284, 253, 284}, {15, 15, 15});
  EXPECT_EQ(tonetrack(d, 2, false, &notes), tonechunk(2, {}, 3));
  EXPECT_EQ(notes, 0);
  tonetrack(d, 2, true, &notes);
  EXPECT_EQ(notes, 3);
}

// A dump of noise on channels A, B, C: mixer values with the tone bits set,
// so that only the noise bits (0x08, 0x10, 0x20; clear for noise) matter.
constexpr int noA = 0x08, noB = 0x10, noC = 0x20, none = 0x3F;
constexpr int onlyA = none & ~noA, onlyB = none & ~noB, onlyAB = none & ~noA & ~noB;

struct drumcase {
  const char *what;
  bytes noise, mixer, a, b, c;
  bytes events;
  int enddelta;
};

bytes drumchunkof(const bytes &events, int enddelta) { return chunk(nameevent("Drums") + events + endevent(enddelta)); }

TEST(noisetrack, rules) {
  const drumcase cases[] = {
      {"a hit lasts while the channel plays noise", {3, 3, 3, 3}, {none, onlyA, onlyA, none}, {15, 15, 15, 15}, {}, {},
       {1, 0x99, 42, 127, 2, 42, 0}, 1},
      {"level 0 ends it; velocity by the curve", {3, 3, 3}, {onlyA, onlyA, onlyA}, {9, 9, 0}, {}, {},
       {0, 0x99, 42, 45, 2, 42, 0}, 1},
      {"the key of the frame where the hit starts, held through it", {20, 3, 3}, {onlyB, onlyB, onlyB}, {},
       {15, 15, 15}, {}, {0, 0x99, 38, 127, 3, 38, 0}, 0},
      {"velocity of the peak over the hit, the envelope bit at the top", {10, 10, 10}, {onlyA, onlyA, onlyA},
       {13, 0x10, 13}, {}, {}, {0, 0x99, 38, 127, 3, 38, 0}, 0},
      {"two channels a level apart are one hit, at the louder's velocity", bytes(5, 3),
       {onlyA, onlyAB, onlyAB, onlyB, none}, bytes(5, 8), bytes(5, 9), {}, {0, 0x99, 42, 45, 4, 42, 0}, 1},
      {"a channel that joins four levels louder strikes again", bytes(5, 3), {onlyA, onlyA, onlyAB, onlyAB, none},
       bytes(5, 8), bytes(5, 12), {}, {0, 0x99, 42, 38, 2, 42, 0, 0, 42, 76, 2, 42, 0}, 1},
      {"a hit that starts where another of its key ends continues it", bytes(4, 3),
       {onlyA, onlyA, onlyB, onlyB}, bytes(4, 15), bytes(4, 15), {}, {0, 0x99, 42, 127, 4, 42, 0}, 0},
      {"a frame without noise between two hits", bytes(3, 3), {onlyA, none, onlyA}, bytes(3, 15), {}, {},
       {0, 0x99, 42, 127, 1, 42, 0, 1, 42, 127, 1, 42, 0}, 0},
      {"a darker period and a second channel at one level go on as one hit: 0.12 s near its peak, an open hi-hat",
       {3, 3, 20, 20, 20, 20}, {onlyA, onlyA, onlyAB, onlyAB, onlyB, onlyB}, bytes(6, 15), bytes(6, 15), {},
       {0, 0x99, 46, 127, 6, 46, 0}, 0},
      {"a channel with its tone on and its noise off plays no drum", bytes(2, 3), {0x38, 0x38},
       bytes(2, 15), bytes(2, 15), bytes(2, 15), {}, 2},
      {"a channel at level 0 plays no drum", bytes(2, 3), {0, 0}, {}, {}, {}, {}, 2},
  };
  for (const drumcase &c : cases) {
    dump d(int(c.noise.size()));
    d.set(6, c.noise).set(7, c.mixer).set(8, c.a).set(9, c.b).set(10, c.c);
    holdenvelope(d);
    EXPECT_EQ(drumtrackof(d), drumchunkof(c.events, c.enddelta)) << c.what;
  }
}

// The key follows the noise period as the chip reads it, its low five bits,
// and the clock: noise repeating at 16 kHz or more (periods 1 to 7 at
// 2 MHz, 1 to 3 at 1 MHz; 0 counts as 1) is a hi-hat, darker noise a snare.
TEST(noisetrack, keys) {
  struct keycase {
    uint32_t clock;
    int period, key;
  };
  const keycase cases[] = {{2000000, 0, 42},  {2000000, 5, 42},    {2000000, 7, 42},    {2000000, 8, 38},
                           {2000000, 15, 38}, {2000000, 31, 38},   {2000000, 0x23, 42}, {2000000, 0xE7, 42},
                           {2000000, 0xE8, 38}, {1000000, 3, 42}, {1000000, 4, 38},    {1773400, 6, 42},
                           {1773400, 7, 38}};
  for (int c = 0; c < 3; ++c)
    for (const keycase &k : cases) {
      dump d(2);
      d.set(6, {static_cast<unsigned char>(k.period), 0}).set(7, {static_cast<unsigned char>(none & ~(noA << c)), none});
      d.set(8 + c, {15, 15});
      runstate rs = planesof(d);
      rs.clock = k.clock;
      beginchunk(rs);
      trackname(rs, "Drums");
      noisetrack(rs, true);
      EXPECT_EQ(written(rs), drumchunkof(hexbytes({0, 0x99, k.key, 127, 1, k.key, 0}), 1))
          << "period " << k.period << " at " << k.clock << " Hz, channel " << c;
    }
}

// Noise that goes on, struck again where the chip strikes: each case a
// frame table of channel A (noise on, tones off unless said), the drum
// track's events and the end's delta.
struct strikecase {
  const char *what;
  int n;
  int (*period)(int i);   // r6
  int (*mixer)(int i);    // r7
  int (*level)(int i);    // r8
  int (*shape)(int i);    // r13 (0xFF: not written)
  int envelope;           // r11 and r12 of every frame
  int (*tone)(int i);     // channel A's tone period
  bytes events;
  int enddelta;
};

// n hits of key at velocity from frame 0, one every frames frames.
bytes everyframes(int n, int frames, int key, int velocity) {
  bytes b = {0, 0x99, static_cast<unsigned char>(key), static_cast<unsigned char>(velocity)};
  for (int k = 1; k < n; ++k) b = b + hexbytes({frames, key, 0, 0, key, velocity});
  return b + hexbytes({frames, key, 0});
}

TEST(noisetrack, strikes) {
  auto bright = [](int) { return 3; };
  auto onlya = [](int) { return onlyA; };
  auto held = [](int) { return 0xFF; };
  auto notone = [](int) { return 0; };
  const strikecase cases[] = {
      {"held noise whose level rises every 8 frames (1 to 15, decaying by 2 between): 8 hits", 64, bright, onlya,
       [](int i) { return 15 - 2 * (i % 8); }, held, 0, notone, everyframes(8, 8, 42, 127), 0},
      {"a level that decays from 15 to 1: one hit", 15, bright, onlya, [](int i) { return 15 - i; }, held, 0, notone,
       {0, 0x99, 42, 127, 15, 42, 0}, 0},
      {"a level that wobbles by one step, or rises by two: one hit", 8, bright, onlya,
       [](int i) { return i < 4 ? 12 + i % 2 : 9 + 2 * (i % 2); }, held, 0, notone, {0, 0x99, 46, 90, 8, 46, 0}, 0},
      {"an envelope restarted every 6 frames under held noise (a slow decay: no rise of 3): 6 hits", 36, bright,
       onlya, [](int) { return 0x10; }, [](int i) { return i % 6 == 0 ? 0 : 0xFF; }, 7500, notone,
       everyframes(6, 6, 46, 127), 0},
      {"an envelope that buzzes, restarted every 6 frames: one hit", 12, bright, onlya, [](int) { return 0x10; },
       [](int i) { return i % 6 == 0 ? 8 : 0xFF; }, 100, notone, {0, 0x99, 46, 90, 12, 46, 0}, 0},
      {"the noise period jumps from 1 to 31 (a snare) and falls back (no hit) every 6 frames", 24,
       [](int i) { return i % 12 < 6 ? 1 : 31; }, onlya, [](int) { return 15; }, held, 0, notone,
       {0, 0x99, 46, 127, 6, 46, 0, 0, 38, 127, 12, 38, 0, 0, 38, 127, 6, 38, 0}, 0},
      {"a period that alternates 1 and 31 frame by frame, or steps 1, 3, 9, 27: one hit", 8,
       [](int i) { return i < 4 ? (i % 2 ? 31 : 1) : i == 4 ? 1 : i == 5 ? 3 : i == 6 ? 9 : 27; }, onlya,
       [](int) { return 12; }, held, 0, notone, {0, 0x99, 46, 76, 8, 46, 0}, 0},
      {"strikes a frame apart are one: the second is the first's attack", 6, bright, onlya,
       [](int i) { return i == 0 ? 8 : i == 1 ? 15 : 12; }, held, 0, notone, {0, 0x99, 42, 127, 6, 42, 0}, 0},
      {"a kick: a burst of noise on a tone that falls at once", 6, [](int) { return 20; },
       [](int i) { return i == 0 ? 0x36 : 0x3E; }, [](int i) { return 15 - i; }, held, 0,
       [](int i) { return 200 + 100 * i * i; }, {0, 0x99, 36, 127, 1, 36, 0}, 5},
      {"the same burst on a tone that holds: a snare", 6, [](int) { return 20; },
       [](int i) { return i == 0 ? 0x36 : 0x3E; }, [](int i) { return 15 - i; }, held, 0, [](int) { return 200; },
       {0, 0x99, 38, 127, 1, 38, 0}, 5},
      {"dark noise that falls (period 20, 21, 23): a kick", 3, [](int i) { return 20 + i * (i + 1) / 2; }, onlya,
       [](int) { return 15; }, held, 0, notone, {0, 0x99, 36, 127, 3, 36, 0}, 0},
      {"long bright noise at full level after silence: a crash cymbal", 40, [](int) { return 1; },
       [](int i) { return i < 10 ? none : onlyA; }, [](int) { return 15; }, held, 0, notone,
       {10, 0x99, 49, 127, 30, 49, 0}, 0},
      {"the same at level 12: an open hi-hat", 40, [](int) { return 1; }, [](int i) { return i < 10 ? none : onlyA; },
       [](int) { return 12; }, held, 0, notone, {10, 0x99, 46, 76, 30, 46, 0}, 0},
      {"the same two frames after other noise: an open hi-hat", 40, [](int) { return 1; },
       [](int i) { return i == 0 || i >= 3 ? onlyA : none; }, [](int) { return 15; }, held, 0, notone,
       {0, 0x99, 42, 127, 1, 42, 0, 2, 46, 127, 37, 46, 0}, 0},
  };
  for (const strikecase &c : cases) {
    dump d(c.n);
    for (int i = 0; i < c.n; ++i) {
      const std::size_t f = std::size_t(i);
      d.reg[0][f] = static_cast<unsigned char>(c.tone(i) & 0xFF);
      d.reg[1][f] = static_cast<unsigned char>(c.tone(i) >> 8);
      d.reg[6][f] = static_cast<unsigned char>(c.period(i));
      d.reg[7][f] = static_cast<unsigned char>(c.mixer(i));
      d.reg[8][f] = static_cast<unsigned char>(c.level(i));
      d.reg[11][f] = static_cast<unsigned char>(c.envelope & 0xFF);
      d.reg[12][f] = static_cast<unsigned char>(c.envelope >> 8);
      d.reg[13][f] = static_cast<unsigned char>(c.shape(i));
    }
    EXPECT_EQ(drumtrackof(d), drumchunkof(c.events, c.enddelta)) << c.what;
  }
}

TEST(noisetrack, notenabled) {
  dump d(3);
  d.set(6, {3, 3, 3}).set(7, {onlyA, onlyA, onlyA}).set(8, {15, 15, 15});
  EXPECT_EQ(drumtrackof(d, false), drumchunkof({}, 3));
}

// Bytes of a whole file under the sound rules, from a YM3 image.
bytes soundfile(const std::string &image, const options &opt, fault *why) {
  loadedimage = image;
  runstate rs = freshstate();
  *why = readdump(rs);
  if (*why != fault::none) return {};
  const int32_t size = convert(rs, opt, why);
  return bytes(rs.base, rs.base + size);
}

// The envelope: channel A plays period 284 (key 69) in envelope mode, its
// tone on or off, with the envelope registers given (r11 the low byte of
// the period, r12 0).
struct envelopecase {
  const char *what;
  int ep;
  bytes shapes;  // r13 in each frame, 0xFF for no write
  bool toneoff;
  bytes events;
  int enddelta;
};

TEST(soundtrack, envelope) {
  const envelopecase cases[] = {
      {"a saw repeating at 78 Hz with the tone on: level 13", 100, {8, 0xFF, 0xFF}, false,
       {0, 0x90, 69, 90, 3, 69, 0}, 0},
      {"a pure buzzer: the saw's pitch, 2 MHz / (256 x 100) = 78.125 Hz, key 39.076, at level 15", 100,
       {8, 0xFF, 0xFF}, true, {0, 0xE0, 56, 66, 0, 0x90, 39, 127, 3, 39, 0}, 0},
      {"a pure buzzer on a triangle: 2 MHz / (512 x 100) = 39.06 Hz, key 27.076", 100, {14, 0xFF, 0xFF}, true,
       {0, 0xE0, 56, 66, 0, 0x90, 27, 127, 3, 27, 0}, 0},
      {"a decay of four frames: levels 14, 10, 6, 2 as expression, then the note ends", 625,
       {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false,
       {0, 0x90, 69, 107, 1, 0xB0, 11, 64, 1, 11, 32, 1, 11, 16, 1, 0x90, 69, 0}, 2},
      {"no write at all: the decay of shape 0 the chip starts with", 625, bytes(6, 0xFF), false,
       {0, 0x90, 69, 107, 1, 0xB0, 11, 64, 1, 11, 32, 1, 11, 16, 1, 0x90, 69, 0}, 2},
      {"an r13 write restarts it: 0xFF does not", 625, {0, 0xFF, 0, 0xFF, 0xFF, 0xFF}, false,
       {0, 0x90, 69, 107, 1, 0xB0, 11, 64, 1, 11, 127, 1, 11, 64, 1, 11, 32, 1, 11, 16, 1, 0x90, 69, 0}, 0},
      {"a triangle repeating at 19.5 Hz: levels 12, 5, 13, 7, 11, 13 as expression", 200,
       {10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false,
       {0, 11, 107, 0, 0x90, 69, 90, 1, 0xB0, 11, 32, 1, 11, 127, 1, 11, 45, 1, 11, 90, 1, 11, 127, 1, 0x90,
        69, 0},
       0},
      {"a decay with the tone off is silent", 625, {0, 0xFF, 0xFF}, true, {}, 3},
      {"a slow saw with the tone off is silent", 2000, {8, 0xFF, 0xFF}, true, {}, 3},
  };
  for (const envelopecase &c : cases) {
    const int n = int(c.shapes.size());
    dump d = tonedump(0, times(284, n), bytes(std::size_t(n), 0x10), bytes(std::size_t(n), c.toneoff ? 1 : 0));
    d.set(11, bytes(std::size_t(n), static_cast<unsigned char>(c.ep & 0xFF)))
        .set(12, bytes(std::size_t(n), static_cast<unsigned char>(c.ep >> 8)))
        .set(13, c.shapes);
    EXPECT_EQ(tonetrack(d, 0), tonechunk(0, c.events, c.enddelta)) << c.what;
  }
}

// The envelope on a noise channel: its level is the envelope's, and a
// one-shot's end ends the hit.
TEST(noisetrack, envelope) {
  dump d(6);
  d.set(6, bytes(6, 3)).set(7, bytes(6, onlyA)).set(8, bytes(6, 0x10)).set(11, bytes(6, 0x71)).set(12, bytes(6, 2));
  d.set(13, {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // EP 625: levels 14, 10, 6, 2, then 0
  EXPECT_EQ(drumtrackof(d), drumchunkof({0, 0x99, 42, 107, 4, 42, 0}, 2));
}

// The chunks of a MIDI file, the header's first.
std::vector<bytes> chunksof(const bytes &midi) {
  std::vector<bytes> out;
  for (std::size_t at = 0; at + 8 <= midi.size();) {
    const std::size_t n = std::size_t(midi[at + 4]) << 24 | std::size_t(midi[at + 5]) << 16 |
                          std::size_t(midi[at + 6]) << 8 | midi[at + 7];
    out.emplace_back(midi.begin() + long(at), midi.begin() + long(std::min(midi.size(), at + 8 + n)));
    at += 8 + n;
  }
  return out;
}

// A bass drum of 608 bytes: a decaying 80 Hz sine at 6,083 samples a
// second, unsigned 8-bit. At that rate it lasts 0.0999 s: five frames.
std::string bassdrumsample() {
  std::string s;
  for (int i = 0; i < 608; ++i)
    s += static_cast<char>(std::lround(127.5 + 120 * std::exp(-3.0 * i / 608) * std::sin(2 * M_PI * 80 * i / 6083)));
  return s;
}

// A digidrum on voice B: it starts in frame 1 (slot 2 on B, timer
// prescaler 1 and count 101: 6,083 Hz, sample 0) and plays for five
// frames, while B's tone is silent; the drum track holds its hit on the
// bass drum of the samples, key 35.
TEST(soundrules, digidrum) {
  dump d(8);
  for (int c = 0; c < 3; ++c) d.set(2 * c, bytes(8, 0x1C)).set(2 * c + 1, bytes(8, 0x01));
  d.set(7, bytes(8, 0x38)).set(8, bytes(8, 15)).set(9, {15, 0, 15, 15, 15, 15, 15, 15}).set(10, bytes(8, 0));
  d.set(13, bytes(8, 0xFF));
  d.reg[3][1] |= 0x20;  // slot 2 on voice B
  d.reg[8][1] |= 0x20;  // its timer's prescaler, above A's level
  ym5file f;
  f.digidrums = {bassdrumsample()};
  f.r15 = {0, 101, 0, 0, 0, 0, 0, 0};
  f.r14 = bytes(8, 0);
  options opt;
  opt.drums = drumrule::noise;
  fault why = fault::none;
  const std::vector<bytes> chunks = chunksof(soundfile(f.image(d), opt, &why));
  ASSERT_EQ(why, fault::none);
  ASSERT_EQ(chunks.size(), 6u);
  EXPECT_EQ(chunks[3], tonechunk(1, {0, 0x90, 69, 127, 1, 69, 0, 5, 69, 127, 2, 69, 0}, 0));
  EXPECT_EQ(chunks[5], drumchunkof({1, 0x99, 35, 127, 5, 35, 0}, 2));
  // Without --drums no hit (and no drum track), but B is silent all the
  // same.
  opt.drums = drumrule::none;
  const std::vector<bytes> quiet = chunksof(soundfile(f.image(d), opt, &why));
  ASSERT_EQ(quiet.size(), 5u);
  EXPECT_EQ(quiet[3], chunks[3]);
  // A sample number not below the file's count starts nothing.
  d.reg[9][1] = 1;
  const std::vector<bytes> none = chunksof(soundfile(f.image(d), opt, &why));
  EXPECT_EQ(none[3], tonechunk(1, {0, 0x90, 69, 127, 1, 0xB0, 11, 11, 1, 11, 127, 6, 0x90, 69, 0}, 0));
}

// A built-in drum of the YM2 format: bit 7 of r10 with sample 2 in frame
// 1; C's tone is silent in that frame, and the hit lasts a tenth of a
// second on the third key of the samples, 44.
TEST(soundrules, builtindrum) {
  dump d(8);
  for (int c = 0; c < 3; ++c) d.set(2 * c, bytes(8, 0x1C)).set(2 * c + 1, bytes(8, 0x01));
  d.set(7, bytes(8, 0x38)).set(8, bytes(8, 15)).set(9, bytes(8, 15)).set(10, {15, 0x82, 15, 15, 15, 15, 15, 15});
  d.set(13, bytes(8, 0xFF));
  std::string image = d.image();
  image.replace(0, 4, "YM2!");
  options opt;
  opt.drums = drumrule::noise;
  fault why = fault::none;
  const std::vector<bytes> chunks = chunksof(soundfile(image, opt, &why));
  ASSERT_EQ(chunks.size(), 6u);
  EXPECT_EQ(chunks[4], tonechunk(2, {0, 0x90, 69, 127, 1, 69, 0, 1, 69, 127, 6, 69, 0}, 0));
  EXPECT_EQ(chunks[5], drumchunkof({1, 0x99, 44, 127, 5, 44, 0}, 2));
  // In YM3 the bit means nothing: C plays level 2 in frame 1, and the drum
  // track without a hit is left out.
  image.replace(0, 4, "YM3!");
  const std::vector<bytes> ym3 = chunksof(soundfile(image, opt, &why));
  EXPECT_EQ(ym3.size(), 5u);
}

// The densest events the rules allow, over the most frames any input holds:
// every voice strikes a detuned note every other frame, from a lower level,
// with a bend and an expression in the frame between; the drums strike
// every other frame, the most they can.
TEST(soundrules, worstcasefits) {
  const std::size_t n = std::size_t(maxframes);
  std::string image = "YM3!" + std::string(14 * n, '\0');
  unsigned char *plane[14];
  for (std::size_t k = 0; k < 14; ++k) plane[k] = reinterpret_cast<unsigned char *>(&image[4 + k * n]);
  const int periods[4] = {225, 221, 290, 296};  // 73.04, 73.35 (a bend), 68.64, 68.29 (a bend)
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      plane[2 * c][i] = static_cast<unsigned char>(periods[i % 4] & 0xFF);
      plane[2 * c + 1][i] = static_cast<unsigned char>(periods[i % 4] >> 8);
      plane[8 + c][i] = i % 2 ? 15 : 14;
    }
    plane[6][i] = 3;
    plane[7][i] = i % 2 ? noB | noC : noA | noB | noC;  // tones on; the noise on A every other frame
  }
  options opt;
  opt.drums = drumrule::noise;
  fault why = fault::none;
  const bytes out = soundfile(image, opt, &why);
  ASSERT_EQ(why, fault::none);
  // 12 bytes a frame on each voice (16 and 8), 3 on the drums (a hit of a
  // frame in every other).
  EXPECT_GE(out.size(), 39 * n);
  EXPECT_LE(out.size(), 4096 + std::size_t(soundframebytes) * n);
  EXPECT_EQ(midicheck(out.data(), out.size()), "");
  EXPECT_EQ(soundcheck(out.data(), out.size()), "");
}

// The checker finds what it looks for: a file of the converter's shape
// whose voice track holds the given events.
bytes withvoice(const bytes &events, int enddelta) {
  const bytes tempo = chunk(hexbytes({0, 0xFF, 0x51, 3, 0x09, 0xC4, 0x00}) + endevent(4));
  const bytes empty = chunk(endevent(4));
  return hexbytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 5, 0, 0x20}) + tempo +
         chunk(toneopening(0) + events + endevent(enddelta)) + empty + empty + empty;
}

TEST(soundcheck, findsfaults) {
  struct faultcase {
    const char *what;
    bytes events;
    int enddelta;
    bool fine;
  };
  const faultcase cases[] = {
      {"a note, a bend, the note's end", {0, 0x90, 69, 100, 1, 0xE0, 0, 70, 3, 0x90, 69, 0}, 0, true},
      {"an 8n note-off", {0, 0x90, 69, 100, 4, 0x80, 69, 0}, 0, true},
      {"a key struck again while it sounds", {0, 0x90, 69, 100, 1, 69, 90, 3, 69, 0}, 0, false},
      {"a note of zero length", {1, 0x90, 69, 100, 0, 69, 0}, 3, false},
      {"a note still sounding at the end", {0, 0x90, 69, 100}, 4, false},
      {"a track that ends at another tick", {0, 0x90, 69, 100, 4, 69, 0}, 1, false},
  };
  for (const faultcase &c : cases) {
    const bytes file = withvoice(c.events, c.enddelta);
    EXPECT_EQ(midicheck(file.data(), file.size()), "") << c.what;
    EXPECT_EQ(soundcheck(file.data(), file.size()).empty(), c.fine) << c.what;
  }
  // A bend before the range is declared.
  const bytes early = hexbytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 0x20}) +
                      chunk(hexbytes({0, 0xE0, 0, 70, 0, 0xB0, 101, 0, 0, 100, 0, 0, 6, 2}) + endevent(0));
  EXPECT_NE(soundcheck(early.data(), early.size()), "");
  // Cut anywhere, it reads nothing past the end.
  const bytes whole = withvoice({0, 0x90, 69, 100, 4, 69, 0}, 0);
  for (std::size_t size = 0; size < whole.size(); ++size) EXPECT_NE(soundcheck(whole.data(), size), "") << size;
}

// The note-ons of channel 10 in a MIDI file, by kind: bass drums (35, 36),
// snares (38, 40), closed hi-hats (42, 44), open hi-hats (46), cymbals (49,
// 57).
void drumnotes(const unsigned char *p, std::size_t size, int32_t *kinds) {
  for (std::size_t at = 14; at + 8 <= size;) {
    const std::size_t n = std::size_t(p[at + 4]) << 24 | std::size_t(p[at + 5]) << 16 | std::size_t(p[at + 6]) << 8 | p[at + 7];
    const std::size_t end = std::min(size, at + 8 + n);
    unsigned char status = 0;
    for (std::size_t i = at + 8; i < end;) {
      while (i < end && (p[i++] & 0x80) != 0) {}  // the delta
      if (i >= end) break;
      if (p[i] == 0xFF) {  // a meta event: type, length (below 128 here), data
        i += 3 + std::size_t(p[i + 2]);
        continue;
      }
      if ((p[i] & 0x80) != 0) status = p[i++];
      const int a = p[i], b = (status >> 4) == 0xC || (status >> 4) == 0xD ? 0 : p[i + 1];
      i += (status >> 4) == 0xC || (status >> 4) == 0xD ? 1 : 2;
      if (status != 0x99 || b == 0) continue;
      const int kind = a == 35 || a == 36 ? 0 : a == 38 || a == 40 ? 1 : a == 42 || a == 44 ? 2 : a == 46 ? 3 : 4;
      ++kinds[kind];
    }
    at = end;
  }
}

// Every real YM file as distributed (archives of every format, the plain
// YM5/YM6 files, the unpacked dumps), read as the program reads it and
// converted in process under the sound rules with the drums off (the
// defaults) and on, with two loops, and under the score rules with drums;
// with the drums once more, their hits held against those --info counts. A
// sanitizer build takes every eighth file.
TEST(soundrules, corpus) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(YMSCORE_CORPUS);
  std::vector<fs::path> files;
  std::error_code error;
  for (const char *kind : {"ym2", "ym3", "ym3b", "ym5", "ym6", "plain", "unpacked/ym2", "unpacked/ym3", "unpacked/ym3b"})
    for (fs::directory_iterator it(root / kind, error), end; !error && it != end; it.increment(error))
      if (it->path().extension() == ".ym") files.push_back(it->path());
  if (files.empty()) GTEST_SKIP() << "sound rules corpus test skipped: no YM files under " << root;
  std::sort(files.begin(), files.end());
#if defined(__SANITIZE_ADDRESS__)
  const std::size_t stride = 8;
#else
  const std::size_t stride = 1;
#endif
  std::size_t checked = 0, drummed = 0;
  for (std::size_t k = 0; k < files.size(); k += stride) {
    const fs::path &file = files[k];
    for (int pass = 0; pass < 4; ++pass) {
      options opt;
      opt.drums = pass == 0 ? drumrule::none : drumrule::noise;
      opt.loops = pass == 1 ? 2 : 1;
      if (pass == 2) opt.notes = noterule::score;
      std::ifstream in(file, std::ios::binary);
      loadedimage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      runstate rs = freshstate();
      fault why = readdump(rs);
      ASSERT_EQ(why, fault::none) << file;
      const int32_t length = convert(rs, opt, &why);
      ASSERT_EQ(why, fault::none) << file;
      EXPECT_EQ(midicheck(rs.base, std::size_t(length)), "") << file;
      EXPECT_EQ(soundcheck(rs.base, std::size_t(length)), "") << file;
      if (pass != 3) continue;
      // The hits --info counts are the drum track's, kind by kind; and a
      // dump whose noise sounds has hits.
      int32_t counts[drumkinds];
      countdrums(rs, counts);
      int32_t written[drumkinds] = {};
      drumnotes(rs.base, std::size_t(length), written);
      for (int d = 0; d < drumkinds; ++d) EXPECT_EQ(counts[d], written[d]) << file << ", kind " << d;
      bool noise = false;
      for (int32_t i = 0; i < rs.n && !noise; ++i)
        for (int c = 0; c < 3; ++c) noise |= (rs.reg[7][i] >> (3 + c) & 1) == 0 && (rs.heard[c][i] & 15) != 0;
      if (noise) {
        ++drummed;
        EXPECT_GT(counts[0] + counts[1] + counts[2] + counts[3] + counts[4], 0) << file;
      }
    }
    ++checked;
  }
  std::printf("sound rules checked on %zu of %zu corpus files (%zu with noise)\n", checked, files.size(), drummed);
}

}  // namespace
