// Archives through the dialogue: unpacked as if their member had been the
// input, or refused with one line and nothing written.
#include <gtest/gtest.h>

#include <cstdio>

#include "archive.h"
#include "dump.h"
#include "e2e.h"

namespace {

const std::string fixture = tinydump().image();

// An archive converts to the bytes of its member, whatever its name and
// header level; the dialogue reads the same.
TEST(archive, convertsasitsmember) {
  std::string dir = scratchdir();
  writefile(dir + "/bare.ym", fixture);
  runresult bare = runymscore(answers("bare.ym", "bare.mid", "3", "40", "127", "y"), dir);
  ASSERT_EQ(bare.status, 0) << bare.out;
  std::string expected = readfile(dir + "/bare.mid");
  ASSERT_FALSE(expected.empty());

  member drums = stored(drumdump().image());
  const struct {
    const char *what;
    std::string archive;
    std::string content;
  } cases[] = {
      {"level 0", archive({stored(fixture)}, 0), fixture},
      {"level 2", archive({stored(fixture)}, 2), fixture},
      {"level 2 after a directory", archive({directory("dir"), stored(fixture), drums}, 2), fixture},
  };
  for (const auto &c : cases) {
    writefile(dir + "/song.mid", c.archive);  // told by its bytes, not its name
    runresult r = runymscore(answers("song.mid", "out.mid", "3", "40", "127", "y"), dir);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, bare.out) << c.what;
    EXPECT_TRUE(readfile(dir + "/out.mid") == expected) << c.what;
  }
}

// A damaged archive or one that unpacks past the limit: the dialogue, one
// line, status 1, and no output file.
TEST(archive, refused) {
  std::string dir = scratchdir();
  writefile(dir + "/bare.ym", fixture);
  runresult bare = runymscore(answers("bare.ym", "bare.mid"), dir);
  ASSERT_EQ(bare.status, 0) << bare.out;
  std::string good = archive({stored(fixture)}, 0);
  std::string flipped = good;
  flipped[good.size() - 10] ^= 0x10;
  member huge = stored(fixture);
  huge.length = uint32_t(ymcap) + 1;
  member four = stored(fixture);
  four.length = 0xFFFFFFFFu;
  member unknown = stored(fixture);
  unknown.method = "-lh9-";

  const struct {
    const char *name;
    std::string archive;
    const char *message;
  } cases[] = {
      {"flipped.lzh", flipped, "Load Error. flipped.lzh is a damaged archive \n"},
      {"cut.ym", good.substr(0, 15), "Load Error. cut.ym is a damaged archive \n"},
      {"short.ym", good.substr(0, good.size() - 5), "Load Error. short.ym is a damaged archive \n"},
      {"lh9.ym", archive({unknown}, 0), "Load Error. lh9.ym is a damaged archive \n"},
      {"folders.ym", archive({directory("dir")}, 2), "Load Error. folders.ym is a damaged archive \n"},
      {"huge.ym", archive({huge}, 0), "Load Error. huge.ym unpacks to more than 16777216 bytes \n"},
      {"four.ym", archive({four}, 2), "Load Error. four.ym unpacks to more than 16777216 bytes \n"},
  };
  for (const auto &c : cases) {
    writefile(dir + "/" + c.name, c.archive);
    runresult r = runymscore(answers(c.name, "out.mid"), dir);
    EXPECT_EQ(r.out, bare.out + c.message) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_FALSE(exists(dir + "/out.mid")) << c.name;
    std::remove((dir + "/" + c.name).c_str());
    EXPECT_EQ(listdir(dir), (std::vector<std::string>{"bare.mid", "bare.ym"})) << c.name;
  }
}

}  // namespace
