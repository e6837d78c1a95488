// MusicXML scores of small dumps made here, each against its expected file
// in tests/data/musicxml/, byte for byte, and valid against the MusicXML 4.0
// schema; the score's own reader agrees with the --notes=score MIDI file.
// YMSCORE_REWRITE=1 in the environment writes the expected files anew
// (then read them before committing them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "dump.h"
#include "xmlread.h"

namespace {

const std::string datadir = YMSCORE_TESTDATA "/musicxml";
const std::string schemadir = std::string(YMSCORE_CORPUS) + "/../musicxml-4.0";

// The tone period of a key at 2 MHz.
int periodof(int key) { return int(std::lround(125000.0 / (440.0 * std::pow(2.0, (key - 69) / 12.0)))); }

// A dump written note by note, 50 frames a second.
struct song {
  dump d;
  explicit song(int frames) : d(frames) {
    for (int i = 0; i < frames; ++i) d.reg[7][std::size_t(i)] = 0x3F;  // all off
  }
  // Channel ch plays key from frame to frame at level.
  song &note(int ch, int key, int from, int to, int level = 15) {
    const int p = periodof(key);
    for (int i = from; i < to; ++i) {
      d.reg[std::size_t(2 * ch)][std::size_t(i)] = static_cast<unsigned char>(p & 0xFF);
      d.reg[std::size_t(2 * ch + 1)][std::size_t(i)] = static_cast<unsigned char>(p >> 8);
      d.reg[std::size_t(8 + ch)][std::size_t(i)] = static_cast<unsigned char>(level);
      d.reg[7][std::size_t(i)] &= static_cast<unsigned char>(~(1u << ch));
    }
    return *this;
  }
  // An arpeggio on channel ch: the keys in turn, a frame each.
  song &arpeggio(int ch, std::initializer_list<int> keys, int from, int to, int level = 15) {
    int k = 0;
    for (int i = from; i < to; ++i, ++k) note(ch, *(keys.begin() + k % int(keys.size())), i, i + 1, level);
    return *this;
  }
  // Channel ch plays noise of the period (the tone off) from frame to frame.
  song &noise(int ch, int period, int from, int to, int level = 15) {
    for (int i = from; i < to; ++i) {
      d.reg[6][std::size_t(i)] = static_cast<unsigned char>(period);
      d.reg[std::size_t(8 + ch)][std::size_t(i)] = static_cast<unsigned char>(level);
      d.reg[7][std::size_t(i)] |= static_cast<unsigned char>(1u << ch);
      d.reg[7][std::size_t(i)] &= static_cast<unsigned char>(~(8u << ch));
    }
    return *this;
  }
};

void be(std::string &s, uint32_t v, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) s += char(v >> (8 * k) & 0xFF);
}

// A YM5 file of the dump at 50 Hz and 2 MHz with its names.
std::string ym5(const dump &d, const std::string &name, const std::string &author, const std::string &comment) {
  std::string s = "YM5!LeOnArD!";
  be(s, uint32_t(d.n), 4);
  be(s, 1, 4);  // interleaved
  be(s, 0, 2);
  be(s, 2000000, 4);
  be(s, 50, 2);
  be(s, 0, 4);
  be(s, 0, 2);
  s += name + '\0' + author + '\0' + comment + '\0';
  for (const bytes &r : d.reg) s.append(r.begin(), r.end());
  s.append(std::size_t(2 * d.n), '\0');
  return s + "End!";
}

std::string convertwith(const std::string &file, ymscore_options o) {
  ymscore_context *z = ymscore_new();
  const unsigned char *out = nullptr;
  std::size_t size = 0;
  const ymscore_fault f = ymscore_convert(z, file.data(), file.size(), &o, &out, &size);
  std::string bytes = f == YMSCORE_OK ? std::string(reinterpret_cast<const char *>(out), size) : "";
  ymscore_free(z);
  EXPECT_EQ(f, YMSCORE_OK) << ymscore_message(f);
  return bytes;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct fixture {
  const char *name;
  std::string file;
  int beat, meter;
  bool drums;
};

// Each small song's score: exactly the expected bytes, valid, complete,
// and playing the --notes=score MIDI file's notes.
void check(const fixture &f) {
  SCOPED_TRACE(f.name);
  ymscore_options o;
  ymscore_defaults(&o);
  o.beat = f.beat;
  o.meter = f.meter;
  o.drums = f.drums ? YMSCORE_DRUMS_NOISE : YMSCORE_DRUMS_NONE;
  o.output = YMSCORE_OUTPUT_MUSICXML;
  const std::string score = convertwith(f.file, o);
  const std::string expected = datadir + "/" + f.name + ".musicxml";
  if (std::getenv("YMSCORE_REWRITE") != nullptr) std::ofstream(expected, std::ios::binary) << score;
  EXPECT_EQ(score, slurp(expected)) << "the score differs from " << expected;
  // Named for this process: other builds' tests may run at the same time.
  const std::string written = testing::TempDir() + f.name + "." + std::to_string(getpid()) + ".musicxml";
  std::ofstream(written, std::ios::binary) << score;
  const std::string valid = schemacheck(written, schemadir);
  std::remove(written.c_str());
  if (valid.compare(0, 5, "skip:") == 0) std::printf("schema check skipped: %s\n", valid.c_str() + 6);
  else EXPECT_EQ(valid, "");
  scoreread r = readscore(score);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.incomplete.empty()) << r.incomplete[0];
  o.output = YMSCORE_OUTPUT_MIDI;
  o.notes = YMSCORE_NOTES_SCORE;
  int division = 0;
  std::string error;
  const std::vector<playednote> want = midinotes(convertwith(f.file, o), &division, &error);
  EXPECT_TRUE(rescale(r, division));
  EXPECT_EQ(r.notes, want);
}

TEST(musicxml, pickupchordtiedotted) {
  // 4/4 at 24 frames a beat: a quarter before the first bar; a dotted
  // quarter, an eighth, a half tied over the bar line to a quarter; a rest;
  // an arpeggio as a half-note chord; a whole note, held a row short.
  song s(312);
  s.note(0, 67, 0, 22, 6);
  s.note(0, 72, 24, 58).note(0, 74, 60, 70, 10).note(0, 76, 72, 142, 12);
  s.arpeggio(0, {72, 76, 79}, 168, 216, 12);
  s.note(0, 77, 216, 310);
  // A second voice strikes the bass on every downbeat.
  for (int bar = 0; bar < 3; ++bar) s.note(1, 48, 24 + 96 * bar, 46 + 96 * bar).note(1, 55, 72 + 96 * bar, 94 + 96 * bar, 8);
  check({"pickup", ym5(s.d, "Caf\x82 \x01Song", "Ann Ym", "made & <checked>"), 24, 4, false});
}

TEST(musicxml, flatkey) {
  // Two bars in B flat major: its notes only, E flat and B flat among them.
  song s(192);
  const int keys[8] = {70, 74, 77, 75, 72, 69, 70, 82};
  for (int k = 0; k < 8; ++k) s.note(0, keys[k], 24 * k, 24 * k + 22, k % 4 == 0 ? 15 : 11);
  check({"flatkey", ym5(s.d, "Flat", "", ""), 24, 4, false});
}

TEST(musicxml, threefourdrums) {
  // 3/4: a melody of quarters over bass drum (dark noise that falls),
  // snare and closed hi-hat.
  song s(144);
  const int keys[6] = {67, 69, 71, 72, 71, 69};
  for (int k = 0; k < 6; ++k) s.note(0, keys[k], 24 * k, 24 * k + 22, k % 3 == 0 ? 15 : 11);
  for (int bar = 0; bar < 2; ++bar) {
    s.noise(2, 20, 72 * bar, 72 * bar + 6);
    for (int i = 0; i < 6; ++i) s.d.reg[6][std::size_t(72 * bar + i)] = static_cast<unsigned char>(20 + 2 * i);
    s.noise(2, 10, 72 * bar + 24, 72 * bar + 30, 12);
    s.noise(2, 3, 72 * bar + 48, 72 * bar + 51, 10);
    s.noise(2, 3, 72 * bar + 60, 72 * bar + 63, 10);
  }
  check({"threefour", ym5(s.d, "Waltz", "Drummer", ""), 24, 3, true});
}

TEST(musicxml, tremolo) {
  // A chord struck on every row (an arpeggio that starts again each row)
  // for a bar and a half, and a bass struck on every row: one longer
  // chord or note each beat, its strokes marked on the stem.
  song s(192);
  for (int row = 0; row < 24; ++row) {
    s.arpeggio(0, {72, 76, 79}, 6 * row, 6 * row + 5, 12);
    s.note(1, 41, 6 * row, 6 * row + 5, row % 4 == 0 ? 15 : 10);
  }
  s.note(0, 74, 144, 190);
  check({"tremolo", ym5(s.d, "Strokes", "", ""), 24, 4, false});
}

TEST(musicxml, lowbass) {
  // A bass below the bass clef's ledger lines: an octave line under it.
  song s(192);
  const int keys[8] = {28, 31, 33, 35, 36, 35, 33, 31};
  for (int k = 0; k < 8; ++k) s.note(0, keys[k], 24 * k, 24 * k + 22, k % 4 == 0 ? 15 : 11);
  check({"lowbass", ym5(s.d, "Low", "", ""), 24, 4, false});
}

// A bass far under the bass clef's staff on every beat with a chord high
// over the treble's between: no clef or octave line of one staff holds
// both, so the part is written on two, treble above bass as a piano's,
// the bass under an 8vb line. The run that follows goes down from the
// treble staff past middle C and keeps to it, three ledger lines under
// it at the end, rather than hop to the bass staff that has nothing.
TEST(musicxml, grandstaff) {
  song s(288);
  for (int beat = 0; beat < 8; ++beat) {
    s.note(0, beat % 2 == 0 ? 28 : 33, 24 * beat, 24 * beat + 11, beat % 4 == 0 ? 15 : 11);
    s.arpeggio(0, {69, 73, 76}, 24 * beat + 12, 24 * beat + 23, 10);
  }
  const int run[8] = {64, 62, 60, 59, 57, 55, 53, 52};
  for (int k = 0; k < 8; ++k) s.note(0, run[k], 192 + 12 * k, 192 + 12 * k + 11, 12);
  const std::string file = ym5(s.d, "Two Hands", "", "");
  check({"grandstaff", file, 24, 4, false});
  // Each note's staff in the order the expected file writes them (a
  // measure's upper staff, then its lower): the bass on the lower, the
  // chords and the run on the upper; the lower's voice is the fifth.
  const std::string xml = slurp(datadir + "/grandstaff.musicxml");
  EXPECT_NE(xml.find("<staves>2</staves>"), std::string::npos);
  std::string staves;
  for (std::size_t n = xml.find("<note"); n != std::string::npos; n = xml.find("<note", n + 1)) {
    const std::string note = xml.substr(n, xml.find("</note>", n) - n);
    if (note.find("<pitch>") == std::string::npos) continue;
    const bool lower = note.find("<staff>2</staff>") != std::string::npos;
    EXPECT_EQ(lower, note.find("<voice>5</voice>") != std::string::npos) << note;
    staves += lower ? '2' : '1';
  }
  EXPECT_EQ(staves, "111111111111" "2222" "111111111111" "2222" "11111111");
}

TEST(musicxml, widebar) {
  // A bar of sixteenth-note chromatic clusters (an arpeggio of six
  // neighbouring semitones on each row, a semitone higher on every other
  // row; the keys late in a row fall to the next), wider than a line even
  // laid tight: it is written over a line break, its first two beats
  // ending the line at a dashed bar line, the rest an implicit measure on
  // the next line. The bar after it fits.
  song s(192);
  for (int row = 0; row < 16; ++row) {
    const int low = 60 + row % 2;
    s.arpeggio(0, {low, low + 1, low + 2, low + 3, low + 4, low + 5}, 6 * row, 6 * row + (row < 15 ? 6 : 3));
  }
  s.note(0, 72, 102, 190);
  check({"widebar", ym5(s.d, "Clusters", "", ""), 24, 4, false});
}

TEST(musicxml, songend) {
  // Rows of seven frames (a 16th), the song ending four frames into a row:
  // the last note, tied from a quarter, ends four sevenths into its 16th.
  // That row is written as one tuplet, seven 64ths in the time of four:
  // the note's 16th and the rest after it, a dotted 32nd, together a whole
  // one under a bracket.
  song s(144);
  s.note(0, 67, 0, 26).note(0, 69, 28, 54).note(0, 71, 56, 82);
  s.note(0, 72, 84, 91).note(0, 74, 93, 100).note(0, 76, 102, 109);
  s.note(0, 77, 112, 144);
  check({"songend", ym5(s.d, "Cut short", "", ""), 28, 4, false});
}

// The tests' reader joins a bar split over a line break only as written:
// the first piece closed by a dashed bar line, the later ones implicit,
// together the time signature's length.
TEST(musicxml, splitbarread) {
  const std::string score = slurp(datadir + "/widebar.musicxml");
  ASSERT_TRUE(readscore(score).incomplete.empty());
  const std::string dashed = "<barline location=\"right\"><bar-style>dashed</bar-style></barline>";
  const std::string implicit = "<measure number=\"1a\" implicit=\"yes\">";
  struct broken {
    const char *what;
    std::string from, to;
  } cases[] = {
      {"no dashed bar line", dashed, ""},
      {"a later piece not implicit", implicit, "<measure number=\"1a\">"},
      {"its last piece dashed too", "</measure>\n    <measure number=\"2\">",
       dashed + "</measure>\n    <measure number=\"2\">"},
  };
  for (const broken &c : cases) {
    SCOPED_TRACE(c.what);
    std::string s = score;
    const std::size_t at = s.find(c.from);
    ASSERT_NE(at, std::string::npos);
    s.replace(at, c.from.size(), c.to);
    EXPECT_FALSE(readscore(s).incomplete.empty());
  }
}

// Each pitched head of a score in the order written: its voice, its
// pitch as spelt and the accidental it shows ("C#4 sharp" in voice 1 is
// "1 C#4 sharp"; "1 E4" shows none); a bar line as "|".
std::vector<std::string> heads(const std::string &xml) {
  std::vector<std::string> out;
  auto inside = [](const std::string &s, const std::string &tag) {
    const std::size_t a = s.find("<" + tag + ">");
    if (a == std::string::npos) return std::string();
    const std::size_t from = a + tag.size() + 2;
    return s.substr(from, s.find("</" + tag + ">", from) - from);
  };
  for (std::size_t at = xml.find("<measure "); at != std::string::npos;) {
    const std::size_t end = xml.find("</measure>", at);
    if (!out.empty()) out.push_back("|");
    for (std::size_t n = xml.find("<note", at); n < end; n = xml.find("<note", n + 1)) {
      const std::string note = xml.substr(n, xml.find("</note>", n) - n);
      if (note.find("<pitch>") == std::string::npos) continue;
      const std::string alter = inside(note, "alter"), accidental = inside(note, "accidental");
      out.push_back(inside(note, "voice") + " " + inside(note, "step") +
                    (alter == "1" ? "#" : alter == "-1" ? "b" : "") + inside(note, "octave") +
                    (accidental.empty() ? "" : " " + accidental));
    }
    at = xml.find("<measure ", end);
  }
  return out;
}

// An accidental holds on its line of the staff to the bar's end, whatever
// the voice: the second voice's C after the first's C sharp needs its
// natural; an A flat struck with an A natural (a blip and a longer note on
// one row: two voices) shows its flat, the natural its sign, and the A flat
// after them needs the flat again. A note tied on shows none.
TEST(musicxml, accidentalsofthestaff) {
  song s(384);
  s.note(0, 61, 0, 46).note(0, 64, 48, 49).note(0, 60, 51, 94);
  s.note(0, 69, 96, 97).note(0, 68, 99, 118).note(0, 68, 120, 142).note(0, 67, 144, 190);
  const int keys[5] = {72, 76, 79, 72, 71};
  for (int k = 0; k < 4; ++k) s.note(0, keys[k], 192 + 24 * k, 214 + 24 * k);
  s.note(0, keys[4], 288, 382);
  ymscore_options o;
  ymscore_defaults(&o);
  o.beat = 24;
  o.meter = 4;
  o.output = YMSCORE_OUTPUT_MUSICXML;
  const std::string score = convertwith(s.d.image(), o);
  ASSERT_NE(score.find("<fifths>0</fifths>"), std::string::npos);
  const std::vector<std::string> want = {
      "1 C#4 sharp", "1 E4", "1 E4", "2 C4 natural", "|",                           //
      "1 Ab4 flat", "1 Ab4 flat", "1 G4", "2 A4 natural", "2 A4", "|",              //
      "1 C5", "1 E5", "1 G5", "1 C5", "|", "1 B4", "1 B4"};
  EXPECT_EQ(heads(score), want);
  scoreread r = readscore(score);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.incomplete.empty());
}

// The library: a score whatever the notes rule says; a caller whose
// options end before the output format gets MIDI; the facts count the
// notes the score rules strike.
TEST(musicxml, library) {
  song s(96);
  s.note(0, 69, 0, 40).note(0, 72, 48, 90);
  const std::string file = s.d.image();
  ymscore_options o;
  ymscore_defaults(&o);
  o.output = YMSCORE_OUTPUT_MUSICXML;
  const std::string score = convertwith(file, o);
  EXPECT_EQ(score.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
  for (int32_t rule : {YMSCORE_NOTES_KEYS, YMSCORE_NOTES_SCORE}) {
    o.notes = rule;
    EXPECT_EQ(convertwith(file, o), score) << "notes rule " << rule;
  }
  ymscore_options older = o;
  older.size = offsetof(ymscore_options, output);
  EXPECT_EQ(convertwith(file, older).compare(0, 4, "MThd"), 0);
  ymscore_context *z = ymscore_new();
  const unsigned char *out;
  std::size_t size;
  ASSERT_EQ(ymscore_convert(z, file.data(), file.size(), &o, &out, &size), YMSCORE_OK);
  ymscore_info info;
  info.size = sizeof info;
  ASSERT_EQ(ymscore_lastinfo(z, &info), YMSCORE_OK);
  EXPECT_EQ(info.notes, 2);
  EXPECT_EQ(info.played, 96);
  ymscore_free(z);
}

// Random dumps under odd beats and meters (rows that do not divide the
// beat, bars of 5 or 7, a beat of one frame): every score complete and
// playing the MIDI file's notes, whatever the grid; keys over six octaves,
// so that some parts are written on two staves.
TEST(musicxml, anygrid) {
  uint32_t seed = 12345;
  int twostaves = 0;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    song s(int(200 + next(400)));
    for (int ch = 0; ch < 3; ++ch)
      for (int at = int(next(8)); at < s.d.n - 2;) {
        const int length = 1 + int(next(ch == 2 ? 4 : 30));
        if (next(5) == 0) s.arpeggio(ch, {60 + int(next(12)), 64 + int(next(12)), 67}, at, std::min(at + length, s.d.n));
        else if (ch == 2 && next(2) == 0) s.noise(ch, int(next(32)), at, std::min(at + length, s.d.n), int(4 + next(12)));
        else s.note(ch, 24 + int(next(80)), at, std::min(at + length, s.d.n), int(4 + next(12)));
        at += length + int(next(6));
      }
    ymscore_options o;
    ymscore_defaults(&o);
    const int beats[] = {0, 1, 5, 7, 9, 10, 13, 18, 20, 26, 36, 100};
    o.beat = beats[next(12)];
    o.meter = int(next(8));
    o.drums = YMSCORE_DRUMS_NOISE;
    o.tempo = next(6) == 0 ? YMSCORE_TEMPO_FRAMES : YMSCORE_TEMPO_BEAT;
    o.output = YMSCORE_OUTPUT_MUSICXML;
    const std::string file = s.d.image();
    const std::string score = convertwith(file, o);
    if (round % 5 == 0) {
      // Named for this process: other builds' tests may run at the same time.
      const std::string written = testing::TempDir() + "anygrid." + std::to_string(getpid()) + ".musicxml";
      std::ofstream(written, std::ios::binary) << score;
      const std::string valid = schemacheck(written, schemadir);
      std::remove(written.c_str());
      if (valid.compare(0, 5, "skip:") != 0) {
        EXPECT_EQ(valid, "");
      }
    }
    scoreread r = readscore(score);
    ASSERT_EQ(r.error, "");
    ASSERT_TRUE(r.incomplete.empty()) << r.incomplete[0] << " (beat " << o.beat << ", meter " << o.meter << ")";
    o.output = YMSCORE_OUTPUT_MIDI;
    o.notes = YMSCORE_NOTES_SCORE;
    int division = 0;
    std::string error;
    const std::vector<playednote> want = midinotes(convertwith(file, o), &division, &error);
    ASSERT_TRUE(rescale(r, division));
    ASSERT_EQ(r.notes, want) << "beat " << o.beat << ", meter " << o.meter;
    twostaves += r.staves == 2;
  }
  EXPECT_GT(twostaves, 0);
}

}  // namespace
