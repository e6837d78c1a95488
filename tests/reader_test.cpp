// The reader of YM5! and YM6! files: what they give, against the same
// registers in the fourteen-plane layout, and what it refuses.
#include <gtest/gtest.h>

#include "dump.h"

namespace {

// The dialogue answered with programs 0, 0, 0 and no drums.
options zeros() {
  options opt = classicoptions();
  opt.program[0] = opt.program[1] = opt.program[2] = 0;
  return opt;
}

// Notes on all three channels, a slide to another key, amplitude changes
// and drum onsets, over six frames.
dump musicdump() {
  return dump(6)
      .set(0, {0x1C, 0x1C, 0x10, 0x10, 0xEE, 0xEE}).set(1, {1, 1, 1, 1, 0, 0})
      .set(2, {0xD1, 0xD1, 0xD1, 0x00, 0x00, 0xA0}).set(3, {1, 1, 1, 2, 2, 2})
      .set(4, {0x00, 0x77, 0x77, 0x77, 0x77, 0x77}).set(5, {0, 3, 3, 3, 3, 3})
      .set(6, {3, 3, 9, 9, 31, 31}).set(7, {0, 0x08, 0x38, 0x00, 0x10, 0x38})
      .set(8, {15, 15, 9, 9, 16, 16}).set(9, {12, 12, 0, 5, 5, 5}).set(10, {0, 7, 7, 7, 7, 1});
}

// The dialogue's file for a dump in the fourteen-plane layout, with the
// tempo track a YM5/YM6 file of that rate and those names gives.
bytes withtempo(const bytes &ym3file, uint32_t tempo, const ym5file &f) {
  return bytes(ym3file.begin(), ym3file.begin() + 14) + tempochunk(tempo, f.name, f.author, f.comment) +
         bytes(ym3file.begin() + 41, ym3file.end());
}

struct samecase {
  const char *what;
  ym5file file;
  uint32_t tempo;
};

TEST(readym5, sameasthefourteenplanelayout) {
  ym5file plain;
  ym5file ym6 = plain;
  ym6.ym6 = true;
  ym5file framemajor = ym6;
  framemajor.interleaved = false;
  ym5file named = plain;
  named.name = "Song", named.author = "Composer", named.comment = std::string(200, 'c');  // a two-byte length
  ym5file partnamed = framemajor;
  partnamed.author = "Only the author";
  ym5file effects = plain;
  const unsigned char bits[14] = {0, 0xF0, 0, 0xF0, 0, 0xF0, 0xE0, 0, 0xE0, 0xE0, 0xE0, 0, 0, 0};
  std::memcpy(effects.effects, bits, sizeof bits);
  ym5file effectsframes = effects;
  effectsframes.interleaved = false;
  effectsframes.ym6 = true;
  ym5file drums = plain;
  drums.digidrums = {std::string(3, '\x7F'), "", std::string(1000, '\x01')};
  drums.extra = "skipped";
  ym5file noend = plain;
  noend.end = "";
  ym5file rates[5] = {plain, plain, plain, plain, plain};
  rates[0].rate = 60, rates[1].rate = 56, rates[2].rate = 200, rates[3].rate = 0, rates[4].rate = 1;
  ym5file looped = plain;
  looped.loop = 3;

  const samecase cases[] = {
      {"YM5 interleaved", plain, 600000},
      {"YM6 interleaved", ym6, 600000},
      {"YM6 frame by frame", framemajor, 600000},
      {"all three names", named, 600000},
      {"an author alone", partnamed, 600000},
      {"effect bits in every masked register", effects, 600000},
      {"effect bits, frame by frame", effectsframes, 600000},
      {"digidrums and extra data are skipped", drums, 600000},
      {"no End! after the data", noend, 600000},
      {"60 Hz", rates[0], 500000},
      {"56 Hz", rates[1], 535714},
      {"200 Hz", rates[2], 150000},
      {"no rate counts as 50 Hz", rates[3], 600000},
      {"1 Hz stops at the largest tempo", rates[4], 16777215},
      {"a loop frame changes nothing for the dialogue", looped, 600000},
  };
  const dump d = musicdump();
  for (bool drumson : {false, true}) {
    const bytes ym3 = convertclassic(d.image(), 81, 33, 5, drumson);
    ASSERT_FALSE(ym3.empty());
    for (const samecase &c : cases) {
      fault why;
      options opt = classicoptions();
      opt.program[0] = 81, opt.program[1] = 33, opt.program[2] = 5;
      if (drumson) opt.drums = drumrule::classic;
      EXPECT_EQ(convertwith(c.file.image(d), opt, &why), withtempo(ym3, c.tempo, c.file)) << c.what;
      EXPECT_EQ(why, fault::none) << c.what;
    }
  }
}

// At 1 MHz a period sounds as twice that period does at 2 MHz.
TEST(readym5, clockofthefile) {
  dump at1mhz = musicdump();
  dump doubled = at1mhz;
  for (int ch = 0; ch < 3; ++ch) {
    for (int i = 0; i < at1mhz.n; ++i) {
      unsigned p = 2 * (unsigned(at1mhz.reg[std::size_t(2 * ch + 1)][std::size_t(i)]) << 8 | at1mhz.reg[std::size_t(2 * ch)][std::size_t(i)]);
      doubled.reg[std::size_t(2 * ch)][std::size_t(i)] = static_cast<unsigned char>(p & 0xFF);
      doubled.reg[std::size_t(2 * ch + 1)][std::size_t(i)] = static_cast<unsigned char>(p >> 8);
    }
  }
  ym5file f;
  f.clock = 1000000;
  const bytes expected = withtempo(convertclassic(doubled.image()), 600000, f);
  EXPECT_EQ(convertwith(f.image(at1mhz), zeros()), expected);
  EXPECT_NE(expected, withtempo(convertclassic(at1mhz.image()), 600000, f));
}

TEST(readym5, noframes) {
  ym5file f;
  f.name = "Empty";
  const bytes empty = emptyfile();
  EXPECT_EQ(convertwith(f.image(dump(0)), zeros()), withtempo(empty, 600000, f));
  f.interleaved = false;
  EXPECT_EQ(convertwith(f.image(dump(0)), zeros()), withtempo(empty, 600000, f));
}

// What the header says, in the run state.
TEST(readym5, header) {
  ym5file f;
  f.ym6 = true, f.clock = 1773400, f.rate = 60, f.loop = 4, f.name = "N", f.author = "A", f.comment = "C";
  f.digidrums = {"ab", "c"};
  std::string image = f.image(musicdump());
  loadedimage = image;
  runstate rs = freshstate();
  ASSERT_EQ(readdump(rs), fault::none);
  EXPECT_EQ(rs.format, ymformat::ym6);
  EXPECT_EQ(rs.frames, 6);
  EXPECT_EQ(rs.clock, 1773400u);
  EXPECT_EQ(rs.rate, 60u);
  EXPECT_EQ(rs.loop, 4);
  EXPECT_EQ(rs.digidrums, 2);
  EXPECT_STREQ(rs.name, "N");
  EXPECT_STREQ(rs.author, "A");
  EXPECT_STREQ(rs.comment, "C");
  // A loop frame past the end is no loop.
  f.loop = 6;
  image = f.image(musicdump());
  loadedimage = image;
  rs = freshstate();
  ASSERT_EQ(readdump(rs), fault::none);
  EXPECT_EQ(rs.loop, 0);
}

// Registers 14 and 15 may stop short at the very end; registers 0 to 13
// of every frame may not.
TEST(readym5, shortdata) {
  const dump d = musicdump();
  struct cut {
    const char *what;
    bool interleaved;
    std::size_t drop;  // bytes dropped from the end of the register data
    fault expected;
  } cuts[] = {
      {"interleaved, register 15 short", true, 6, fault::none},
      {"interleaved, registers 14 and 15 missing", true, 12, fault::none},
      {"interleaved, register 13 short", true, 13, fault::damagedym},
      {"frame by frame, the last frame's 14 and 15 missing", false, 2, fault::none},
      {"frame by frame, the last frame's register 13 missing", false, 3, fault::damagedym},
  };
  for (const cut &c : cuts) {
    ym5file f;
    f.interleaved = c.interleaved;
    f.end = "";
    std::string image = f.image(d);
    image.resize(image.size() - c.drop);
    fault why;
    convertwith(image, zeros(), &why);
    EXPECT_EQ(why, c.expected) << c.what;
  }
}

TEST(readdump, refused) {
  ym5file f;
  f.name = "Name", f.author = "Author", f.comment = "Comment";
  f.digidrums = {"abcd"};
  const std::string good = f.image(musicdump());
  const std::size_t strings = 34 + 4 + 4;  // header, one digidrum's size and bytes
  auto with = [&](std::size_t at, const std::string &bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  std::string nonul = good.substr(0, strings) + std::string(20, 'x');
  const struct {
    const char *what;
    std::string image;
    fault expected;
  } cases[] = {
      {"wrong check string", with(4, "LeOnArD?"), fault::damagedym},
      {"header cut short", good.substr(0, 33), fault::damagedym},
      {"only the magic", "YM6!", fault::damagedym},
      {"frame count far beyond the data", with(12, std::string("\x7F\xFF\xFF\xFF", 4)), fault::damagedym},
      {"the largest frame count", with(12, std::string("\xFF\xFF\xFF\xFF", 4)), fault::damagedym},
      {"digidrum size past the end", with(34, std::string("\xFF\xFF\xFF\xF0", 4)), fault::damagedym},
      {"digidrum count past the end", with(20, std::string("\xFF\xFF", 2)), fault::damagedym},
      {"extra data past the end", with(32, std::string("\xFF\xFF", 2)), fault::damagedym},
      {"strings without their NUL", nonul, fault::damagedym},
      {"the comment's NUL missing", good.substr(0, strings + 5 + 7 + 7), fault::damagedym},
      {"a tracker file", "YMT1LeOnArD!" + std::string(40, '\0'), fault::nodump},
      {"another tracker file", "YMT2LeOnArD!", fault::nodump},
      {"a sample mix", "MIX1LeOnArD!" + std::string(40, '\0'), fault::nodump},
      {"a YM4 file", "YM4!LeOnArD!" + std::string(40, '\0'), fault::ym4},
  };
  for (const auto &c : cases) {
    fault why;
    EXPECT_EQ(convertwith(c.image, zeros(), &why), bytes{}) << c.what;
    EXPECT_EQ(why, c.expected) << c.what;
  }
  fault why;
  EXPECT_FALSE(convertwith(good, zeros(), &why).empty());
  EXPECT_EQ(why, fault::none);
}

// The fourteen-plane formats by their magic; a YM3b file names its loop
// frame after the planes, little-endian.
TEST(readdump, fourteenplaneformats) {
  const dump d = musicdump();
  const struct {
    std::string magic, tail;
    ymformat format;
    int32_t loop;
  } cases[] = {
      {"YM2!", "", ymformat::ym2, 0},     {"YM3!", "", ymformat::ym3, 0},
      {"YM3b", std::string("\x04\0\0\0", 4), ymformat::ym3b, 4},
      {"YM3b", std::string("\x06\0\0\0", 4), ymformat::ym3b, 0},  // past the end: no loop
      {"YM3b", std::string("\0\0\0\x04", 4), ymformat::ym3b, 0},  // big-endian 4 is far past the end
      {"ym3!", "", ymformat::bare, 0},
  };
  for (const auto &c : cases) {
    std::string image = c.magic + d.image().substr(4) + c.tail;
    loadedimage = image;
    runstate rs = freshstate();
    ASSERT_EQ(readdump(rs), fault::none);
    EXPECT_EQ(rs.format, c.format) << c.magic;
    EXPECT_EQ(rs.frames, 6) << c.magic;
    EXPECT_EQ(rs.loop, c.loop) << c.magic;
    EXPECT_EQ(rs.clock, 2000000u);
    EXPECT_EQ(rs.rate, 50u);
  }
}

// Loops lay the passes out as one dump: the first whole, then from the
// loop frame to the end; the frames played may not pass maxframes.
TEST(playloops, passes) {
  dump d(5);
  d.set(0, {10, 11, 12, 13, 14}).set(13, {20, 21, 22, 23, 24});
  for (bool ym5 : {false, true}) {
    ym5file f;
    f.loop = 3;
    std::string image = ym5 ? f.image(d) : "YM3b" + d.image().substr(4) + std::string("\x03\0\0\0", 4);
    loadedimage = image;
    runstate rs = freshstate();
    ASSERT_EQ(readdump(rs), fault::none);
    ASSERT_EQ(playloops(rs, 3), fault::none);
    ASSERT_EQ(rs.n, 9);
    EXPECT_EQ(bytes(rs.reg[0], rs.reg[0] + 9), hexbytes({10, 11, 12, 13, 14, 13, 14, 13, 14}));
    EXPECT_EQ(bytes(rs.reg[13], rs.reg[13] + 9), hexbytes({20, 21, 22, 23, 24, 23, 24, 23, 24}));
    EXPECT_EQ(rs.frames, 5);
    EXPECT_EQ(playloops(rs, maxframes), fault::toolong);
  }
}

}  // namespace
