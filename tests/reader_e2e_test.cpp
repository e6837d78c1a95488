// Files the reader refuses, as a user of the dialogue sees them: one line,
// status 1, nothing left behind.
#include <gtest/gtest.h>

#include "dump.h"
#include "e2e.h"

namespace {

// The answers are piped in, so they don't show here as typed text. The load error comes only after
// the last answer, which is why each refusal below is compared with this whole transcript followed
// by its message.
const std::string transcript =
    "YM3 to MIDI File Converter Version 1.1\n"
    "Turns YM3 register dumps into five-track Standard MIDI Files\n\n"
    "Please Enter Input Filename:\n"
    "Please Enter Output Filename:\n"
    "Please Enter Instument Number 1: \n"
    "Please Enter Instument Number 2: \n"
    "Please Enter Instument Number 3: \n"
    "Attempt Drum Emulation? \n"
    "y\n";

TEST(reader, refusedfiles) {
  ym5file f;
  f.name = "Name";
  // One digidrum puts a sample size at offset 34, right after the 34-byte header, for drumpast to
  // overwrite.
  f.digidrums = {"abcd"};
  const std::string good = f.image(tinydump());
  std::string badcheck = good, drumpast = good, framespast = good;
  badcheck[11] = '?';
  drumpast.replace(34, 4, std::string("\x7F\xFF\xFF\xFF", 4));
  // The explicit length 4 keeps the NUL bytes; without it the literal would end at its first byte.
  // Big-endian, the count becomes 0x00100000, or 1048576 frames.
  framespast.replace(12, 4, std::string("\x00\x10\x00\x00", 4));
  // The cuts follow the layout. 34 + 8 + 3 keeps the header, the digidrum's size and bytes, and
  // three letters of "Name". The register cut drops End! (4), registers 14 and 15 of two frames
  // (4) and one byte of register 13.
  const struct {
    const char *what;
    std::string image;
    std::string message;
  } cases[] = {
      {"wrong check string", badcheck, "Load Error. in.ym is a damaged YM file \n"},
      {"header cut short", good.substr(0, 30), "Load Error. in.ym is a damaged YM file \n"},
      {"digidrum past the end", drumpast, "Load Error. in.ym is a damaged YM file \n"},
      {"strings without a NUL", good.substr(0, 34 + 8 + 3), "Load Error. in.ym is a damaged YM file \n"},
      {"frame count far beyond the data", framespast, "Load Error. in.ym is a damaged YM file \n"},
      {"register data cut", good.substr(0, good.size() - 4 - 2 * 2 - 1), "Load Error. in.ym is a damaged YM file \n"},
      {"a tracker file", "YMT2LeOnArD!" + std::string(64, '\0'), "Load Error. in.ym holds no register dump \n"},
      {"a sample mix", "MIX1LeOnArD!" + std::string(64, '\0'), "Load Error. in.ym holds no register dump \n"},
      {"a YM4 file", "YM4!LeOnArD!" + std::string(64, '\0'), "Load Error. in.ym is a YM4 file, which is not supported \n"},
  };
  for (const auto &c : cases) {
    // A new folder for each case, so that a file left by one cannot show up in another's listing.
    std::string dir = scratchdir();
    writefile(dir + "/in.ym", c.image);
    runresult r = runymscore(answers("in.ym", "out.mid", "1", "2", "3", "y"), dir);
    EXPECT_EQ(r.out, transcript + c.message) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(listdir(dir), std::vector<std::string>{"in.ym"}) << c.what;
  }
  // The same file intact converts.
  std::string dir = scratchdir();
  writefile(dir + "/in.ym", good);
  runresult r = runymscore(answers("in.ym", "out.mid", "1", "2", "3", "y"), dir);
  EXPECT_EQ(r.out, transcript);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(exists(dir + "/out.mid"));
}

}  // namespace
