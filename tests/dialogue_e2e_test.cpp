// The dialogue, as a user drives it through a pipe.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "dump.h"
#include "e2e.h"

namespace {

const std::string banner =
    "YM3 to MIDI File Converter Version 1.1\n"
    "Turns YM3 register dumps into five-track Standard MIDI Files\n\n";
const std::string prompts =
    "Please Enter Input Filename:\n"
    "Please Enter Output Filename:\n"
    "Please Enter Instument Number 1: \n"
    "Please Enter Instument Number 2: \n"
    "Please Enter Instument Number 3: \n"
    "Attempt Drum Emulation? \n";

TEST(dialogue, transcriptandfile) {
  std::string dir = scratchdir();
  writefile(dir + "/ex.ym", tinydump().image());
  runresult r = runymscore(answers("ex.ym", "ex.mid"), dir);
  EXPECT_EQ(r.out, banner + prompts + "n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readfile(dir + "/ex.mid"), str(tinyfile()));
  EXPECT_EQ(listdir(dir), (std::vector<std::string>{"ex.mid", "ex.ym"}));
}

// The drum key is the first character of the line after the third
// program answer, echoed back; only 'y' and 'Y' turn the drums on.
TEST(dialogue, drumkey) {
  const struct {
    std::string keyline;
    std::string echo;
    bool drums;
  } cases[] = {{"y", "y\n", true},   {"Y", "Y\n", true},   {"yes", "y\n", true}, {"n", "n\n", false},
               {"", "\n\n", false},  {" y", " \n", false}, {"\x1b[A", "\x1b\n", false}, {"j", "j\n", false}};
  std::string dir = scratchdir();
  writefile(dir + "/in.ym", drumdump().image());
  for (const auto &c : cases) {
    runresult r = runymscore("in.ym\nout.mid\n0\n0\n0\n" + c.keyline + "\n", dir);
    EXPECT_EQ(r.out, banner + prompts + c.echo) << '"' << c.keyline << '"';
    EXPECT_EQ(r.status, 0);
    bytes expected = c.drums ? drumfile() : tinyfile();
    EXPECT_EQ(readfile(dir + "/out.mid"), str(expected)) << '"' << c.keyline << '"';
  }
}

// Answers are words: several on one line answer the following questions,
// a path with a blank in it is cut there, and what is left of the third
// program answer's line is not taken as the drum key.
TEST(dialogue, answersarewords) {
  std::string dir = scratchdir();
  writefile(dir + "/in.ym", drumdump().image());
  runresult r = runymscore("  in.ym\tout.mid 300 1a\n\n -5 y\ny\n", dir);
  EXPECT_EQ(r.out, banner + prompts + "y\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readfile(dir + "/out.mid"),
            str(headerandtempo() + voicechunk(0, 44, hexbytes({0, 0, 0, 0, 69, 120})) + voicechunk(1, 59, {}) +
                voicechunk(2, 127, {}) + drumchunk(hexbytes({1, 0, 0, 0, 38, 120}))));

  r = runymscore("my song.ym\n0\n0\n0\nn\n", dir);
  EXPECT_EQ(r.out, banner + prompts + "n\n" + "Load Error. Cannot open my \n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists(dir + "/song.ym"));
}

// Every failure is one line after the dialogue, status 1, and no file.
TEST(dialogue, failures) {
  std::string dir = scratchdir();
  writefile(dir + "/in.ym", tinydump().image());
  writefile(dir + "/big.ym", std::string(std::size_t(ymcap) + 1, '\0'));
  mkdir((dir + "/folder.ym").c_str(), 0777);
  const struct {
    std::string input;
    std::string message;
  } cases[] = {
      {answers("none.ym", "out.mid"), "Load Error. Cannot open none.ym \n"},
      {answers("folder.ym", "out.mid"), "Load Error. Cannot read folder.ym \n"},
      {answers("big.ym", "out.mid"), "Load Error. big.ym is larger than 16777216 bytes \n"},
      {answers("in.ym", "nofolder/out.mid"), "Save Error. Cannot open nofolder/out.mid \n"},
      {answers("in.ym", "folder.ym"), "Save Error. Cannot open folder.ym \n"},
  };
  for (const auto &c : cases) {
    runresult r = runymscore(c.input, dir);
    EXPECT_EQ(r.out, banner + prompts + "n\n" + c.message);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(listdir(dir), (std::vector<std::string>{"big.ym", "folder.ym", "in.ym"})) << c.message;
    EXPECT_EQ(listdir(dir + "/folder.ym"), std::vector<std::string>{}) << c.message;
  }
}

// Exactly the largest input is converted; one byte more is refused.
TEST(dialogue, loadlimit) {
  std::string dir = scratchdir();
  std::string image = worstcase().image();
  image += std::string(std::size_t(ymcap) - image.size(), 't');
  writefile(dir + "/full.ym", image);
  runresult r = runymscore(answers("full.ym", "full.mid", "0", "0", "0", "y"), dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readfile(dir + "/full.mid").size(), 134u + 27u * std::size_t(maxframes));
  writefile(dir + "/full.ym", image + "x");
  r = runymscore(answers("full.ym", "full2.mid"), dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists(dir + "/full2.mid"));
}

// The longest answer is taken whole; one character more is refused before
// any file is opened.
TEST(dialogue, answerlength) {
  constexpr std::size_t answercap = 4096;  // 4,095 characters and the end
  std::string dir = scratchdir();
  writefile(dir + "/in.ym", tinydump().image());
  std::string longest = "out.mid";
  while (longest.size() < answercap - 1) longest = "./" + longest;
  longest = std::string(answercap - 1 - longest.size(), '/') + longest;  // stays the same path
  longest = "." + longest.substr(1);
  ASSERT_EQ(longest.size(), std::size_t(answercap - 1));
  runresult r = runymscore(answers("in.ym", longest), dir);
  EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() - 60);
  EXPECT_EQ(readfile(dir + "/out.mid"), str(tinyfile()));

  r = runymscore(answers("in.ym", longest + "x"), dir);
  EXPECT_EQ(r.out, banner + "Please Enter Input Filename:\nPlease Enter Output Filename:\nAnswer too long \n");
  EXPECT_EQ(r.status, 1);
}

TEST(dialogue, inputendsearly) {
  std::string dir = scratchdir();
  writefile(dir + "/in.ym", tinydump().image());
  runresult r = runymscore("in.ym\nout.mid\n0\n0\n0", dir);
  EXPECT_EQ(r.out, banner + prompts + "Input ended before all answers were given \n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists(dir + "/out.mid"));
}

}  // namespace
