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
      {"the key of the frame where the hit starts", {20, 3, 3}, {onlyB, onlyB, onlyB}, {}, {15, 15, 15}, {},
       {0, 0x99, 36, 127, 3, 36, 0}, 0},
      {"velocity of the peak over the hit, the envelope bit at the top", {10, 10, 10}, {onlyA, onlyA, onlyA},
       {4, 0x10, 4}, {}, {}, {0, 0x99, 38, 127, 3, 38, 0}, 0},
      {"one key from two channels is one note", bytes(7, 3), {onlyA, onlyA, onlyAB, onlyAB, onlyB, onlyB, none},
       bytes(7, 8), bytes(7, 12), {}, {0, 0x99, 42, 76, 6, 42, 0}, 1},
      {"a hit that starts where another of its key ends continues it", bytes(4, 3),
       {onlyA, onlyA, onlyB, onlyB}, bytes(4, 15), bytes(4, 15), {}, {0, 0x99, 42, 127, 4, 42, 0}, 0},
      {"a frame without noise between two hits", bytes(3, 3), {onlyA, none, onlyA}, bytes(3, 15), {}, {},
       {0, 0x99, 42, 127, 1, 42, 0, 1, 42, 127, 1, 42, 0}, 0},
      {"hits of two keys overlap", {3, 3, 20, 20, 20, 20}, {onlyA, onlyA, onlyAB, onlyAB, onlyB, onlyB},
       bytes(6, 15), bytes(6, 15), {}, {0, 0x99, 42, 127, 2, 36, 127, 2, 42, 0, 2, 36, 0}, 0},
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

// The key follows the noise period as the chip reads it, its low five bits.
TEST(noisetrack, keys) {
  const int periods[] = {0, 5, 6, 15, 16, 31, 0x23, 0xE6, 0xF0};
  const int keys[] = {42, 42, 38, 38, 36, 36, 42, 38, 36};
  for (int c = 0; c < 3; ++c)
    for (std::size_t k = 0; k < std::size(periods); ++k) {
      dump d(2);
      d.set(6, {static_cast<unsigned char>(periods[k]), 0}).set(7, {static_cast<unsigned char>(none & ~(noA << c)), none});
      d.set(8 + c, {15, 15});
      EXPECT_EQ(drumtrackof(d), drumchunkof(hexbytes({0, 0x99, keys[k], 127, 1, keys[k], 0}), 1))
          << "period " << periods[k] << ", channel " << c;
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
// with a bend and an expression in the frame between; the drums end one key
// and strike another every frame.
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
    plane[6][i] = i % 2 ? 20 : 3;
    plane[7][i] = i % 2 ? noA | noC : noB | noC;  // tones on; the noise on A, then on B
  }
  options opt;
  opt.drums = drumrule::noise;
  fault why = fault::none;
  const bytes out = soundfile(image, opt, &why);
  ASSERT_EQ(why, fault::none);
  // 12 bytes a frame on each voice (16 and 8), 6 on the drums.
  EXPECT_GE(out.size(), 42 * n);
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

// Every real YM file as distributed (archives of every format, the plain
// YM5/YM6 files, the unpacked dumps), read as the program reads it and
// converted in process under the sound rules with the drums off (the
// defaults) and on, with two loops, and under the score rules with drums. A sanitizer build takes every
// eighth file.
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
  std::size_t checked = 0;
  for (std::size_t k = 0; k < files.size(); k += stride) {
    const fs::path &file = files[k];
    for (int pass = 0; pass < 3; ++pass) {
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
    }
    ++checked;
  }
  std::printf("sound rules checked on %zu of %zu corpus files\n", checked, files.size());
}

}  // namespace
