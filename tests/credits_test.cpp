// The song's name and author as score editors read them: "@T" text lines
// at tick 0 in the tempo track, shown as title and composer only when a
// text event of that track falls on the start of a voice's note. Where the
// first note comes later than tick 0, an empty text event lies at its tick;
// nothing else of the file moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dump.h"
#include "midicheck.h"
#include "ymscore.h"

namespace {

struct event {
  long tick;
  bytes data;  // status (running status written out) and data, or FF type length bytes
};

// The events of track k (0: the tempo track) with their ticks.
std::vector<event> eventsof(const bytes &file, int k) {
  std::size_t at = 14;
  for (int i = 0; i < k && at + 8 <= file.size(); ++i)
    at += 8 + (std::size_t(file[at + 4]) << 24 | std::size_t(file[at + 5]) << 16 | std::size_t(file[at + 6]) << 8 |
               file[at + 7]);
  std::vector<event> out;
  if (at + 8 > file.size()) return out;
  const std::size_t length = std::size_t(file[at + 4]) << 24 | std::size_t(file[at + 5]) << 16 |
                             std::size_t(file[at + 6]) << 8 | file[at + 7];
  midireader r{file.data() + at + 8, length};
  long tick = 0;
  int running = 0;
  while (r.more()) {
    tick += r.vlq();
    event e{tick, {}};
    int b = r.byte();
    if (b == 0xFF) {
      const int type = r.byte();
      const long n = r.vlq();
      e.data = {0xFF, static_cast<unsigned char>(type), static_cast<unsigned char>(n)};
      for (long i = 0; i < n; ++i) e.data.push_back(static_cast<unsigned char>(r.byte()));
    } else {
      if (b >= 0x80) running = b;
      else --r.at;
      e.data.push_back(static_cast<unsigned char>(running));
      const int count = (running & 0xF0) == 0xC0 || (running & 0xF0) == 0xD0 ? 1 : 2;
      for (int i = 0; i < count; ++i) e.data.push_back(static_cast<unsigned char>(r.byte()));
    }
    out.push_back(e);
  }
  return out;
}

// The tick of the first note struck in the voice tracks (1 to 3), or -1.
long firstvoicenote(const bytes &file) {
  long first = -1;
  for (int k = 1; k <= 3; ++k)
    for (const event &e : eventsof(file, k))
      if ((e.data[0] & 0xF0) == 0x90 && e.data[2] != 0) {
        if (first < 0 || e.tick < first) first = e.tick;
        break;
      }
  return first;
}

bytes text(const std::string &s) {
  bytes b = {0xFF, 0x01, static_cast<unsigned char>(s.size())};
  for (char c : s) b.push_back(static_cast<unsigned char>(c));
  return b;
}

// A song on channel A from frame start: a note of five frames every six,
// on a key that moves; channel B from frame bstart when it is not -1; the
// noise of channel C from frame drums (a drum hit) when it is not -1.
dump song(int32_t start, int32_t bstart = -1, int32_t drums = -1) {
  const int periods[4] = {284, 253, 239, 213};
  dump d(600);
  for (int32_t i = 0; i < d.n; ++i) {
    unsigned mixer = 0x3F;
    if (i >= start && (i - start) % 6 < 5) {
      const int p = periods[(i - start) / 6 % 4];
      d.reg[0][std::size_t(i)] = static_cast<unsigned char>(p & 0xFF);
      d.reg[1][std::size_t(i)] = static_cast<unsigned char>(p >> 8);
      d.reg[8][std::size_t(i)] = 15;
      mixer &= ~1u;
    }
    if (bstart >= 0 && i >= bstart && (i - bstart) % 12 < 10) {
      d.reg[2][std::size_t(i)] = 0x90;
      d.reg[3][std::size_t(i)] = 1;
      d.reg[9][std::size_t(i)] = 12;
      mixer &= ~2u;
    }
    if (drums >= 0 && i >= drums && i < drums + 2) {
      d.reg[6][std::size_t(i)] = 4;
      d.reg[10][std::size_t(i)] = 15;
      mixer &= ~0x20u;
    }
    d.reg[7][std::size_t(i)] = static_cast<unsigned char>(mixer);
  }
  return d;
}

struct rules {
  const char *what;
  noterule notes;
  temporule tempo;
};

const rules everyrule[] = {
    {"sound, beat", noterule::sound, temporule::beat},
    {"score, beat", noterule::score, temporule::beat},
    {"keys, beat", noterule::keys, temporule::beat},
    {"sound, frames", noterule::sound, temporule::frames},
    {"keys, frames", noterule::keys, temporule::frames},
    {"sound, classic tempo", noterule::sound, temporule::classic},
};

TEST(credits, cueatthefirstnote) {
  const struct {
    const char *what;
    dump d;
  } songs[] = {
      {"first note at frame 0", song(0)},
      {"at frame 1", song(1)},
      {"at frame 3", song(3)},
      {"at frame 200", song(200)},
      {"channel B first", song(40, 7)},
      {"a drum first, channel A at frame 5", song(5, -1, 1)},
  };
  for (const rules &r : everyrule)
    for (const auto &s : songs) {
      SCOPED_TRACE(std::string(r.what) + ", " + s.what);
      options opt;
      opt.notes = r.notes;
      opt.tempo = r.tempo;
      opt.drums = drumrule::noise;
      ym5file y;
      y.name = "Tune";
      y.author = "Me";
      y.comment = "Hi";
      const bytes file = convertwith(y.image(s.d), opt);
      ASSERT_EQ(midicheck(file.data(), file.size()), "");
      const long first = firstvoicenote(file);
      ASSERT_GE(first, 0);
      // The title lines at tick 0, and one empty text where the first note
      // starts when that is later.
      std::vector<event> tempo = eventsof(file, 0);
      int titles = 0, cues = 0;
      for (const event &e : tempo) {
        if (e.data == text("@TTune") || e.data == text("@TMe")) {
          EXPECT_EQ(e.tick, 0);
          ++titles;
        }
        if (e.data == text("")) {
          EXPECT_EQ(e.tick, first);
          ++cues;
        }
      }
      EXPECT_EQ(titles, 2);
      EXPECT_EQ(cues, first > 0 ? 1 : 0) << "first note at tick " << first;
      // Nothing else moves: without the names the file has the same tempo
      // and signature events at the same ticks, and the same tracks.
      y.name = y.author = y.comment = "";
      const bytes plain = convertwith(y.image(s.d), opt);
      std::vector<event> rest;
      for (const event &e : tempo)
        if (e.data[0] != 0xFF || (e.data[1] != 0x01 && e.data[1] != 0x03 && e.data[1] != 0x06)) rest.push_back(e);
      const std::vector<event> without = eventsof(plain, 0);
      ASSERT_EQ(rest.size(), without.size());
      for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
        EXPECT_EQ(rest[i].tick, without[i].tick) << i;
        EXPECT_EQ(rest[i].data, without[i].data) << i;
      }
      // (the end of track comes no earlier than the cue)
      EXPECT_EQ(rest.back().tick, std::max(without.back().tick, first));
      for (int k = 1; k < file[11]; ++k) {
        const std::vector<event> a = eventsof(file, k), b = eventsof(plain, k);
        ASSERT_EQ(a.size(), b.size()) << "track " << k;
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].tick == b[i].tick && a[i].data == b[i].data);
      }
    }
}

// The bytes: a tick a frame, the first note at frame 3 of 600.
TEST(credits, exactbytes) {
  ym5file y;
  y.name = "Tune";
  y.author = "Me";
  y.comment = "Hi";
  options opt;
  opt.tempo = temporule::frames;
  const bytes file = convertwith(y.image(song(3)), opt);
  const bytes body = hexbytes({0, 0xFF, 3, 4, 'T', 'u', 'n', 'e',                 // sequence name
                               0, 0xFF, 1, 6, '@', 'T', 'T', 'u', 'n', 'e',       // title
                               0, 0xFF, 1, 4, '@', 'T', 'M', 'e',                 // composer
                               0, 0xFF, 6, 2, 'H', 'i',                           // marker
                               0, 0xFF, 0x58, 4, 3, 2, 0x18, 8,                   // 3/4
                               0, 0xFF, 0x51, 3, 0x09, 0xC4, 0x00,                // 640,000 us
                               3, 0xFF, 1, 0,                                     // the cue at tick 3
                               0x84, 0x55, 0xFF, 0x2F, 0});                       // the end at tick 600
  const bytes chunk = hexbytes({'M', 'T', 'r', 'k', 0, 0, 0, int(body.size())}) + body;
  ASSERT_GE(file.size(), 14 + chunk.size());
  EXPECT_EQ(bytes(file.begin() + 14, file.begin() + 14 + std::ptrdiff_t(chunk.size())), chunk);
}

// No cue where nothing needs it: no name (the author alone is not written
// as a title line), no note in the voices, or the classic tempo track of
// the key rules, which keeps the dialogue's bytes: names as plain text.
TEST(credits, nocue) {
  for (const rules &r : everyrule) {
    SCOPED_TRACE(r.what);
    options opt;
    opt.notes = r.notes;
    opt.tempo = r.tempo;
    ym5file y;
    y.author = "Me";
    for (const dump &d : {song(3), dump(100)}) {
      for (const event &e : eventsof(convertwith(y.image(d), opt), 0))
        EXPECT_NE(e.data[1], 0x01) << "a text event at tick " << e.tick;
    }
    y.name = "Tune";
    int cues = 0;
    for (const event &e : eventsof(convertwith(y.image(dump(100)), opt), 0)) cues += e.data == text("");
    EXPECT_EQ(cues, 0) << "a silent dump";
  }
  ym5file y;
  y.name = "Tune";
  y.author = "Me";
  y.comment = "Hi";
  options opt = classicoptions();
  const bytes file = convertwith(y.image(song(3)), opt);
  const bytes want = tempochunk(600000, "Tune", "Me", "Hi");
  EXPECT_EQ(bytes(file.begin() + 14, file.begin() + 14 + std::ptrdiff_t(want.size())), want);
  opt.release = true;
  opt.drums = drumrule::classic;
  const bytes released = convertwith(y.image(song(3)), opt);
  EXPECT_EQ(bytes(released.begin() + 14, released.begin() + 14 + std::ptrdiff_t(want.size())), want);
}

// Real files, through the interface: every named one of a sample of the
// corpus has its title lines at tick 0 and the cue at its first note when
// that comes later, under the sound, score and key rules.
TEST(credits, corpus) {
  namespace fs = std::filesystem;
  const fs::path corpus = YMSCORE_CORPUS;
  if (!fs::is_directory(corpus / "ym5")) GTEST_SKIP() << "skipped: no corpus at " << corpus;
  std::vector<fs::path> files;
  for (const char *folder : {"ym5", "ym6"}) {
    std::vector<fs::path> all;
    for (const auto &e : fs::directory_iterator(corpus / folder)) all.push_back(e.path());
    std::sort(all.begin(), all.end());
    for (std::size_t k = 0; k < all.size(); k += 37) files.push_back(all[k]);
  }
  ymscore_context *z = ymscore_new();
  int named = 0, cued = 0;
  for (const fs::path &f : files) {
    SCOPED_TRACE(f.string());
    std::ifstream in(f, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int32_t notes : {YMSCORE_NOTES_SOUND, YMSCORE_NOTES_SCORE, YMSCORE_NOTES_KEYS}) {
      ymscore_options o;
      ymscore_defaults(&o);
      o.notes = notes;
      const unsigned char *midi;
      std::size_t size;
      ASSERT_EQ(ymscore_convert(z, data.data(), data.size(), &o, &midi, &size), YMSCORE_OK);
      const bytes file(midi, midi + size);
      ymscore_info info;
      info.size = sizeof info;
      ASSERT_EQ(ymscore_lastinfo(z, &info), YMSCORE_OK);
      if (info.name[0] == '\0') continue;
      ++named;
      const long first = firstvoicenote(file);
      int titles = 0, cues = 0;
      for (const event &e : eventsof(file, 0)) {
        if (e.data == text(std::string("@T") + info.name) || e.data == text(std::string("@T") + info.author))
          titles += e.tick == 0;
        if (e.data == text("")) cues += e.tick == first;
      }
      EXPECT_EQ(titles, info.author[0] != '\0' ? 2 : 1) << notes;
      EXPECT_EQ(cues, first > 0 ? 1 : 0) << notes;
      cued += cues;
    }
  }
  ymscore_free(z);
  std::printf("%d named conversions, %d with the cue\n", named, cued);
  EXPECT_GT(cued, 0);
}

}  // namespace
