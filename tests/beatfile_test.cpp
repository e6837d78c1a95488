// The song's beat in the file: dumps with a known beat, the exact bytes of
// the header and the tempo track, the ticks of the notes; and the score
// rules on small frame tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <tuple>

#include "dump.h"
#include "ymscore.h"
#include "midicheck.h"
#include "soundcheck.h"

namespace {

// Periods of a few keys at 2 MHz: 69, 71, 72, 74, 76, and 45 for a bass.
constexpr int periods[6] = {284, 253, 239, 213, 190, 1136};

// A dump of n frames whose channel A plays the given notes (frame, length,
// period, level); noise off everywhere.
struct note {
  int32_t frame, length;
  int period, level;
};

dump songdump(int32_t n, const std::vector<note> &notes) {
  dump d(n);
  for (int32_t i = 0; i < n; ++i) d.reg[7][std::size_t(i)] = 0x38;
  for (const note &v : notes)
    for (int32_t i = v.frame; i < v.frame + v.length && i < n; ++i) {
      d.reg[0][std::size_t(i)] = static_cast<unsigned char>(v.period & 0xFF);
      d.reg[1][std::size_t(i)] = static_cast<unsigned char>(v.period >> 8);
      d.reg[8][std::size_t(i)] = static_cast<unsigned char>(v.level);
    }
  return d;
}

// Bars of beats beats, each beat of the given rows: a note a row, one
// frame shorter than its row; the bar's first note loud on a bass key that
// changes each bar of a four-bar phrase, beats louder than the rows
// between.
struct song {
  std::vector<note> notes;
  int32_t at = 0;
  int bar = 0;
  void bars(int count, int beats, const std::vector<int> &rows) {
    for (int k = 0; k < count; ++k, ++bar)
      for (int b = 0; b < beats; ++b)
        for (std::size_t r = 0; r < rows.size(); ++r) {
          const int len = rows[r];
          const bool down = b == 0 && r == 0;
          notes.push_back(note{at, len - 1, down ? periods[bar % 4] : periods[4 - int(r) % 2], down ? 15 : r == 0 ? 12 : 8});
          at += len;
        }
  }
  // Rows before the first bar line, quiet.
  void pickup(int rows, int len) {
    for (int r = 0; r < rows; ++r, at += len) notes.push_back(note{at, len - 1, periods[4], 8});
  }
  dump make() const { return songdump(at, notes); }
};

bytes vlq(uint32_t v) {
  bytes out{static_cast<unsigned char>(v & 0x7F)};
  while (v >>= 7) out.insert(out.begin(), static_cast<unsigned char>((v & 0x7F) | 0x80));
  return out;
}

bytes header(int tracks, int division) {
  return hexbytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, tracks, division >> 8, division & 0xFF});
}

bytes chunkof(const bytes &body) {
  const std::size_t n = body.size();
  return hexbytes({'M', 'T', 'r', 'k', int(n >> 24), int(n >> 16 & 0xFF), int(n >> 8 & 0xFF), int(n & 0xFF)}) + body;
}

bytes sig(uint32_t delta, int num, int pow) {
  return vlq(delta) + hexbytes({0xFF, 0x58, 4, num, pow, 96 >> pow, 8});
}

bytes tempo(uint32_t delta, uint32_t us) {
  return vlq(delta) + hexbytes({0xFF, 0x51, 3, int(us >> 16), int(us >> 8 & 0xFF), int(us & 0xFF)});
}

bytes end(uint32_t delta) { return vlq(delta) + hexbytes({0xFF, 0x2F, 0}); }

// The header and the tempo track of a file.
bytes front(const bytes &file) {
  const std::size_t n = 14 + 8 + (std::size_t(file[18]) << 24 | std::size_t(file[19]) << 16 | std::size_t(file[20]) << 8 | file[21]);
  return bytes(file.begin(), file.begin() + std::ptrdiff_t(std::min(n, file.size())));
}

// The note-ons (velocity above 0) of track k: tick, key, velocity.
using hit = std::tuple<long, int, int>;
std::vector<hit> noteons(const bytes &file, int k) {
  std::size_t at = 14;
  for (int t = 0;; ++t) {
    const std::size_t n = std::size_t(file[at + 4]) << 24 | std::size_t(file[at + 5]) << 16 | std::size_t(file[at + 6]) << 8 | file[at + 7];
    if (t < k) {
      at += 8 + n;
      continue;
    }
    midireader r{file.data() + at + 8, n};
    std::vector<hit> out;
    long tick = 0;
    int running = 0;
    while (r.more()) {
      tick += r.vlq();
      int b = r.byte();
      if (b == 0xFF) {
        r.byte();
        r.at += std::size_t(r.vlq());
        continue;
      }
      if (b >= 0x80) running = b;
      else --r.at;
      const int kind = running & 0xF0;
      const int d1 = r.byte(), d2 = kind == 0xC0 || kind == 0xD0 ? 0 : r.byte();
      if (kind == 0x90 && d2 > 0) out.emplace_back(tick, d1, d2);
    }
    return out;
  }
}

options beatoptions() {
  options opt;  // the command line's defaults: the beat, sound rules, no drums
  EXPECT_EQ(opt.tempo, temporule::beat);
  return opt;
}

TEST(beatfile, rowsofsixfourrowsabeat) {
  song s;
  s.bars(16, 4, {6, 6, 6, 6});
  const bytes file = convertwith(s.make().image(), beatoptions());
  ASSERT_EQ(midicheck(file.data(), file.size()), "");
  // 24 ticks a quarter, a tick a frame; 480,000 us: 24 frames at 50 Hz.
  EXPECT_EQ(front(file), header(4, 24) + chunkof(sig(0, 4, 2) + tempo(0, 480000) + end(1536)));
  // The notes keep their frames.
  const std::vector<hit> a = noteons(file, 1);
  ASSERT_EQ(a.size(), 256u);
  EXPECT_EQ(std::get<0>(a[1]), 6);
  EXPECT_EQ(std::get<0>(a[255]), 1530);
}

TEST(beatfile, threefour) {
  song s;
  s.bars(16, 3, {6, 6, 6, 6});
  const bytes file = convertwith(s.make().image(), beatoptions());
  EXPECT_EQ(front(file), header(4, 24) + chunkof(sig(0, 3, 2) + tempo(0, 480000) + end(16 * 72)));
}

TEST(beatfile, pickupofonebeat) {
  song s;
  s.pickup(4, 6);
  s.bars(16, 4, {6, 6, 6, 6});
  const bytes file = convertwith(s.make().image(), beatoptions());
  // A first bar of one quarter, then 4/4 from the downbeat at frame 24.
  EXPECT_EQ(front(file), header(4, 24) + chunkof(sig(0, 1, 2) + tempo(0, 480000) + sig(24, 4, 2) + end(1536)));
}

TEST(beatfile, pickupofthreesixteenths) {
  // Three rows of 6 frames before the first bar line: a first bar of 3/16.
  // A frame later, the bar lines move to the sixteenths (frame 18), the
  // notes stay where they sound.
  for (int32_t late : {0, 1}) {
    song s;
    s.pickup(3, 6);
    s.at += late;
    s.bars(16, 4, {6, 6, 6, 6});
    const bytes file = convertwith(s.make().image(), beatoptions());
    ASSERT_EQ(midicheck(file.data(), file.size()), "") << late;
    EXPECT_EQ(front(file), header(4, 24) + chunkof(sig(0, 3, 4) + tempo(0, 480000) + sig(18, 4, 2) + end(1536 + late)))
        << late;
    const std::vector<hit> a = noteons(file, 1);
    ASSERT_EQ(a.size(), 3u + 256u) << late;
    EXPECT_EQ(std::get<0>(a[3]), 18 + late) << late;  // the first bar's first note, at its frame
  }
}

TEST(beatfile, shuffleoffiveandseven) {
  song s;
  s.bars(16, 4, {7, 5, 7, 5});
  const bytes file = convertwith(s.make().image(), beatoptions());
  EXPECT_EQ(front(file), header(4, 24) + chunkof(sig(0, 4, 2) + tempo(0, 480000) + end(1536)));
}

TEST(beatfile, speedchangeaftereightbars) {
  song s;
  s.bars(8, 4, {6, 6, 6, 6});
  s.bars(8, 4, {4, 4, 4, 4});
  const bytes file = convertwith(s.make().image(), beatoptions());
  ASSERT_EQ(midicheck(file.data(), file.size()), "");
  ASSERT_EQ(soundcheck(file.data(), file.size()), "");
  // 48 ticks a quarter: two a frame at 24 frames a beat, three at 16. The
  // change at the bar line of frame 768, tick 1536, to 320,000 us.
  EXPECT_EQ(front(file), header(4, 48) + chunkof(sig(0, 4, 2) + tempo(0, 480000) + tempo(1536, 320000) + end(1536)));
  const std::vector<hit> a = noteons(file, 1);
  ASSERT_EQ(a.size(), 256u);
  EXPECT_EQ(std::get<0>(a[1]), 12);           // frame 6
  EXPECT_EQ(std::get<0>(a[128]), 1536);       // frame 768
  EXPECT_EQ(std::get<0>(a[129]), 1536 + 12);  // frame 772
}

TEST(beatfile, boundholdswithseveralticksaframe) {
  // The speed change's song on channel A, with B and C stepping between two
  // keys every frame (a note each frame, the densest the sound rules
  // write) and channel A's noise on at every row: two and three ticks a
  // frame, and the bytes a frame stay within the bound the conversion
  // makes room for.
  song s;
  s.bars(8, 4, {6, 6, 6, 6});
  s.bars(8, 4, {4, 4, 4, 4});
  dump d = s.make();
  for (int32_t i = 0; i < d.n; ++i)
    for (int ch = 1; ch < 3; ++ch) {
      const int p = i % 2 ? periods[0] : periods[2];  // keys 69 and 72
      d.reg[std::size_t(2 * ch)][std::size_t(i)] = static_cast<unsigned char>(p & 0xFF);
      d.reg[std::size_t(2 * ch + 1)][std::size_t(i)] = static_cast<unsigned char>(p >> 8);
      d.reg[std::size_t(8 + ch)][std::size_t(i)] = 15;
    }
  for (const note &v : s.notes) d.reg[7][std::size_t(v.frame)] = 0x30;
  for (noterule rule : {noterule::sound, noterule::score}) {
    options opt = beatoptions();
    opt.notes = rule;
    opt.drums = drumrule::noise;
    const bytes file = convertwith(d.image(), opt);
    ASSERT_EQ(midicheck(file.data(), file.size()), "");
    EXPECT_EQ(file[13], 48) << "two and three ticks a frame";
    EXPECT_LE(file.size(), std::size_t(4096 + (soundframebytes + 4) * d.n));
    EXPECT_GT(file.size(), std::size_t(rule == noterule::sound ? 2 * 6 * d.n : 0));  // a note a frame on B and C
  }
}

TEST(beatfile, playeratrowsoftwelveandaquarterframes) {
  // A player timed by its own clock: row k's notes start at frame
  // ceil(12.25 k), 12 or 13 frames apart, 49 frames holding four rows. The
  // file counts four ticks a frame: a row is 49 ticks, two rows a quarter
  // (98 ticks, 24.5 frames, 490,000 us at 50 Hz), bars of 4/4. The sound
  // rules keep every note at its frame; the score rules put every note on
  // its row's line, and the score writes them as whole eighths.
  std::vector<note> notes;
  auto frameof = [](int k) { return (49 * k + 3) / 4; };
  const int rows = 16 * 16;
  for (int k = 0; k < rows; ++k) {
    const bool down = k % 16 == 0;
    notes.push_back(note{frameof(k), frameof(k + 1) - frameof(k) - 1, down ? periods[k / 16 % 4] : periods[4 - k % 2],
                         down ? 15 : k % 4 == 0 ? 12 : 9});
  }
  const int32_t n = frameof(rows);
  const dump d = songdump(n, notes);
  const bytes file = convertwith(d.image(), beatoptions());
  ASSERT_EQ(midicheck(file.data(), file.size()), "");
  ASSERT_EQ(soundcheck(file.data(), file.size()), "");
  EXPECT_EQ(front(file), header(4, 98) + chunkof(sig(0, 4, 2) + tempo(0, 490000) + end(uint32_t(4 * n))));
  const std::vector<hit> a = noteons(file, 1);
  ASSERT_EQ(a.size(), std::size_t(rows));
  for (int k = 0; k < rows; ++k) ASSERT_EQ(std::get<0>(a[std::size_t(k)]), 4 * frameof(k)) << k;
  options opt = beatoptions();
  opt.notes = noterule::score;
  const bytes score = convertwith(d.image(), opt);
  ASSERT_EQ(midicheck(score.data(), score.size()), "");
  EXPECT_EQ(front(score), front(file));
  const std::vector<hit> b = noteons(score, 1);
  ASSERT_EQ(b.size(), std::size_t(rows));
  for (int k = 0; k < rows; ++k) ASSERT_EQ(std::get<0>(b[std::size_t(k)]), 49 * k) << k;
  opt.output = outputformat::musicxml;
  const bytes xml = convertwith(d.image(), opt);
  const std::string text(xml.begin(), xml.end());
  EXPECT_NE(text.find("<divisions>98</divisions>"), std::string::npos);
  EXPECT_NE(text.find("<beats>4</beats>"), std::string::npos);
  EXPECT_EQ(text.find("time-modification"), std::string::npos);  // no tuplet of odd ticks
  std::size_t eighths = 0;
  for (std::size_t at = text.find("<duration>49</duration>"); at != std::string::npos;
       at = text.find("<duration>49</duration>", at + 1))
    ++eighths;
  EXPECT_EQ(eighths, std::size_t(rows));
  // The library's facts count the beat in parts of a frame; a caller whose
  // struct ends before parts is told of no beat rather than misread it.
  const std::string in = d.image();
  ymscore_context *z = ymscore_new();
  ASSERT_NE(z, nullptr);
  ymscore_info info;
  std::memset(&info, 0x55, sizeof info);
  info.size = sizeof info;
  ASSERT_EQ(ymscore_inspect(z, in.data(), in.size(), nullptr, &info), YMSCORE_OK);
  EXPECT_EQ(info.parts, 4);
  EXPECT_EQ(info.beat, 98);
  EXPECT_EQ(info.rows, 2);
  std::memset(&info, 0x55, sizeof info);
  info.size = offsetof(ymscore_info, parts);
  ASSERT_EQ(ymscore_inspect(z, in.data(), in.size(), nullptr, &info), YMSCORE_OK);
  EXPECT_EQ(info.beat, 0);
  EXPECT_EQ(info.sections, 0);
  EXPECT_EQ(info.downbeat, 0);
  ymscore_free(z);
}

TEST(beatfile, sparsemelodyonrowsofafractionalnumberofframes) {
  // A player at 381 / 32 frames a row (row k's note at frame ceil(381 k /
  // 32)), a sparse melody: a long bass note at each bar of 32 rows, then
  // a few notes each held to the next, in one rhythm in the even bars and
  // another in the odd ones. Two bars repeat every 762 frames and give the
  // rows: 32 ticks a frame, a quarter of two rows (762 ticks, 476,250 us at
  // 50 Hz), 4/4 from the first note.
  auto frameof = [](int64_t k) { return int32_t((381 * k + 31) / 32); };
  std::vector<note> notes;
  const int bars = 24;
  const std::vector<int> rhythm[2] = {{0, 8, 12, 16, 20, 24, 28}, {0, 6, 8, 14, 16, 22, 24, 26, 30}};
  for (int b = 0; b < bars; ++b) {
    const std::vector<int> &r = rhythm[b % 2];
    for (std::size_t j = 0; j < r.size(); ++j) {
      const int64_t k = 32 * int64_t(b) + r[j], next = 32 * int64_t(b) + (j + 1 < r.size() ? r[j + 1] : 32);
      notes.push_back(note{frameof(k), frameof(next) - frameof(k) - 1, j == 0 ? periods[b % 4] : periods[j % 5],
                           j == 0 ? 15 : 11});
    }
  }
  const int32_t n = frameof(32 * bars);
  const dump d = songdump(n, notes);
  const bytes file = convertwith(d.image(), beatoptions());
  ASSERT_EQ(midicheck(file.data(), file.size()), "");
  ASSERT_EQ(soundcheck(file.data(), file.size()), "");
  EXPECT_EQ(front(file), header(4, 762) + chunkof(sig(0, 4, 2) + tempo(0, 476250) + end(uint32_t(32 * n))));
  const std::vector<hit> a = noteons(file, 1);
  ASSERT_EQ(a.size(), notes.size());
  for (std::size_t k = 0; k < notes.size(); ++k) ASSERT_EQ(std::get<0>(a[k]), 32 * notes[k].frame) << k;
}

TEST(beatfile, norhythm) {
  // Notes at frames no grid holds: a plain tempo of a tick a frame.
  std::vector<note> notes;
  uint32_t x = 7;
  int32_t f = 0;
  for (int k = 0; k < 200; ++k) {
    x = x * 1103515245u + 12345u;
    const int32_t len = 1 + int32_t(x >> 16) % 11;
    notes.push_back(note{f, len, periods[(x >> 8) % 5], 6 + int(x >> 4) % 10});
    f += len + 1 + int32_t(x >> 20) % 7;
  }
  const bytes file = convertwith(songdump(f, notes).image(), beatoptions());
  EXPECT_EQ(front(file), header(4, 32) + chunkof(sig(0, 4, 2) + tempo(0, 640000) + end(uint32_t(f))));
}

TEST(beatfile, forcedbeatandmeter) {
  song s;
  s.bars(16, 4, {6, 6, 6, 6});
  options opt = beatoptions();
  opt.beat = 12;
  opt.meter = 3;
  const bytes file = convertwith(s.make().image(), opt);
  EXPECT_EQ(front(file), header(4, 12) + chunkof(sig(0, 3, 2) + tempo(0, 240000) + end(1536)));
}

TEST(beatfile, otherrulesunchanged) {
  // --tempo=frames keeps 32 ticks, 3/4 and 32,000,000 / R; the dialogue's
  // rules keep their bytes (the classic tests hold them exactly).
  song s;
  s.bars(16, 4, {6, 6, 6, 6});
  options opt;
  opt.tempo = temporule::frames;
  const bytes file = convertwith(s.make().image(), opt);
  EXPECT_EQ(front(file), header(4, 32) + chunkof(hexbytes({0, 0xFF, 0x58, 4, 3, 2, 0x18, 8}) + tempo(0, 640000) + end(1536)));
}

TEST(beatfile, namesforscoreeditors) {
  song s;
  s.bars(16, 4, {6, 6, 6, 6});
  ym5file y;
  y.name = "Tune";
  y.author = "Me";
  y.comment = "Hi";
  const bytes file = convertwith(y.image(s.make()), beatoptions());
  const bytes names = hexbytes({0, 0xFF, 3, 4, 'T', 'u', 'n', 'e', 0, 0xFF, 1, 6, '@', 'T', 'T', 'u', 'n', 'e', 0, 0xFF, 1, 4, '@',
                                'T', 'M', 'e', 0, 0xFF, 6, 2, 'H', 'i'});
  EXPECT_EQ(front(file), header(4, 24) + chunkof(names + sig(0, 4, 2) + tempo(0, 480000) + end(1536)));
  // Without a name, the author would read as the title: neither is written
  // as a title line.
  y.name = "";
  const bytes nameless = convertwith(y.image(s.make()), beatoptions());
  EXPECT_EQ(front(nameless), header(4, 24) + chunkof(hexbytes({0, 0xFF, 6, 2, 'H', 'i'}) + sig(0, 4, 2) + tempo(0, 480000) + end(1536)));
}

TEST(beatfile, drumtrackonlywithhits) {
  song s;
  s.bars(16, 4, {6, 6, 6, 6});
  dump d = s.make();
  options opt = beatoptions();
  opt.drums = drumrule::noise;
  bytes file = convertwith(d.image(), opt);
  EXPECT_EQ(file[11], 4);  // no noise: no drum track
  ASSERT_EQ(midicheck(file.data(), file.size()), "");
  for (int32_t i = 0; i < d.n; i += 24) d.reg[7][std::size_t(i)] = 0x30;  // channel A's noise on, a frame a beat
  file = convertwith(d.image(), opt);
  EXPECT_EQ(file[11], 5);
  ASSERT_EQ(midicheck(file.data(), file.size()), "");
  EXPECT_EQ(noteons(file, 4).size(), 64u);
}

// ---------------------------------------------------------------------------
// The score rules on frame tables, at a beat of 24 frames in rows of 6.

runstate scorestate(const dump &d) {
  runstate rs = planesof(d);
  rs.beat.found = true;
  rs.beat.count = 1;
  rs.beat.section[0] = beatsection{0, 24, 4, 0, 4};
  return rs;
}

// The note-ons and note-offs of channel A's score track: frame, key,
// velocity (0 for an off).
std::vector<hit> scoreevents(const dump &d) {
  runstate rs = scorestate(d);
  headerchunk(rs, 2, 24);
  beginchunk(rs);
  endchunk(rs);
  beginchunk(rs);
  EXPECT_TRUE(scoretrack(rs, 0, 80, true));
  const bytes file = written(rs);
  EXPECT_EQ(midicheck(file.data(), file.size()), "header chunk does not give 4 or 5 tracks");
  std::size_t at = 14 + 8 + 4 + 8;
  midireader r{file.data() + at, file.size() - at};
  std::vector<hit> out;
  long tick = 0;
  int running = 0;
  while (r.more()) {
    tick += r.vlq();
    int b = r.byte();
    if (b == 0xFF) break;
    if (b >= 0x80) running = b;
    else --r.at;
    const int d1 = r.byte(), d2 = (running & 0xF0) == 0xC0 ? 0 : r.byte();
    if ((running & 0xF0) == 0x90) out.emplace_back(tick, d1, d2);
  }
  return out;
}

// Channel A at period p and level 15 in frames from to to - 1.
void play(dump &d, int32_t from, int32_t to, int p) {
  for (int32_t i = from; i < to; ++i) {
    d.reg[0][std::size_t(i)] = static_cast<unsigned char>(p & 0xFF);
    d.reg[1][std::size_t(i)] = static_cast<unsigned char>(p >> 8);
    d.reg[8][std::size_t(i)] = 15;
    d.reg[7][std::size_t(i)] = 0x38;
  }
}

TEST(scorerules, arpeggiobecomesachord) {
  // Keys 69, 72, 76 a frame each for 24 frames, then 74 held: a chord of
  // the three for the beat, then the note.
  dump d(48);
  const int cycle[3] = {periods[0], periods[2], periods[4]};
  for (int32_t i = 0; i < 24; ++i) play(d, i, i + 1, cycle[i % 3]);
  play(d, 24, 48, periods[3]);
  const std::vector<hit> e = scoreevents(d);
  const std::vector<hit> want = {{0, 69, 127}, {0, 72, 127}, {0, 76, 127}, {24, 69, 0}, {24, 72, 0},
                                 {24, 76, 0},  {24, 74, 127}, {48, 74, 0}};
  EXPECT_EQ(e, want);
}

TEST(scorerules, noteoffthegridmovestoitsrow) {
  // A note from frame 7 to 17 starts on the row of frame 6 and ends on
  // that of 18; one from 26 to 27 (two frames, on its own) keeps a row.
  dump d(40);
  play(d, 7, 18, periods[0]);
  play(d, 26, 28, periods[1]);
  const std::vector<hit> e = scoreevents(d);
  const std::vector<hit> want = {{6, 69, 127}, {18, 69, 0}, {24, 71, 127}, {30, 71, 0}};
  EXPECT_EQ(e, want);
}

TEST(scorerules, vibratogivesonekey) {
  // Periods swinging 0.6 semitone either way of key 69 (284) in steps of
  // 0.3: one note, of the centre key.
  dump d(48);
  const int swing[8] = {294, 289, 284, 279, 274, 279, 284, 289};
  for (int32_t i = 0; i < 48; ++i) play(d, i, i + 1, swing[i % 8]);
  const std::vector<hit> e = scoreevents(d);
  const std::vector<hit> want = {{0, 69, 127}, {48, 69, 0}};
  EXPECT_EQ(e, want);
}

TEST(scorerules, graceleadsintothenote) {
  // Two frames of key 72 before key 69 held: one note of 69 from the
  // grace's frame.
  dump d(30);
  play(d, 6, 8, periods[2]);
  play(d, 8, 30, periods[0]);
  const std::vector<hit> e = scoreevents(d);
  const std::vector<hit> want = {{6, 69, 127}, {30, 69, 0}};
  EXPECT_EQ(e, want);
}

TEST(scorerules, keysmovebyoctavesintothestaves) {
  // Period 16 gives key 119: it moves an octave down, into 21 to 108.
  dump d(24);
  play(d, 0, 12, 16);
  play(d, 12, 24, periods[0]);
  const std::vector<hit> e = scoreevents(d);
  const std::vector<hit> want = {{0, 107, 127}, {12, 107, 0}, {12, 69, 127}, {24, 69, 0}};
  EXPECT_EQ(e, want);
}

}  // namespace
