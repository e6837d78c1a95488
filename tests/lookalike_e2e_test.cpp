// Files that are not YM files, end to end: the command line refuses each
// with what it looks like and converts the others; --bare reads them as
// bare dumps; the dialogue converts whatever it is given, as it always has.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "dump.h"
#include "e2e.h"
#include "lookalikes.h"

namespace {

// Whether the name ends in the suffix.
bool endswith(const std::string &s, const std::string &suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(lookalike, commandlinerefuses) {
  const std::string dir = scratchdir();
  std::vector<std::string> args = {"-d", "out"};
  std::string want;
  for (const lookalike &k : lookalikes()) {
    writefile(dir + "/" + k.name, k.bytes);
    args.push_back(k.name);
    want += std::string("ymscore: ") + k.name + ": " + k.words + "\n";
  }
  // A YM file among them is converted all the same.
  writefile(dir + "/real.ym", tinydump().image());
  args.push_back("real.ym");
  ASSERT_EQ(mkdir((dir + "/out").c_str(), 0755), 0);
  std::string err;
  runresult r = runargs(args, "", dir, &err);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(err, want);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(listdir(dir + "/out"), std::vector<std::string>{"real.mid"});

  // --info: the same line, and no block.
  args.erase(args.begin(), args.begin() + 2);
  args.pop_back();
  args.insert(args.begin(), "--info");
  r = runargs(args, "", dir, &err);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(err, want);
  EXPECT_EQ(r.out, "");

  // From standard input, and under the classic rules.
  r = runargs({"-"}, "Wicked Polygons\n", dir, &err);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(err, "ymscore: -: not a YM file\n");
  EXPECT_EQ(r.out, "");
  r = runargs({"--classic", "--drums", "songs.zip", "-o", "zip.mid"}, "", dir, &err);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(err, "ymscore: songs.zip: a ZIP archive: unpack it first\n");
  EXPECT_FALSE(exists(dir + "/zip.mid"));
}

// --bare reads each as a bare dump: the bytes of the same image under a
// YM3 magic, whose four header bytes are never read either.
TEST(lookalike, barecommandline) {
  const std::string dir = scratchdir();
  for (const lookalike &k : lookalikes()) {
    if (endswith(k.name, ".lzh")) continue;
    SCOPED_TRACE(k.name);
    writefile(dir + "/" + k.name, k.bytes);
    writefile(dir + "/ym3.ym", "YM3!" + (k.bytes.size() > 4 ? k.bytes.substr(4) : ""));
    for (const char *rules : {"--notes=sound", "--classic"}) {
      ASSERT_EQ(runargs({"--bare", rules, "--drums", k.name, "-o", "bare.mid"}, "", dir).status, 0);
      ASSERT_EQ(runargs({rules, "--drums", "ym3.ym", "-o", "ym3.mid"}, "", dir).status, 0);
      EXPECT_EQ(readfile(dir + "/bare.mid"), readfile(dir + "/ym3.mid")) << rules;
    }
    std::string err;
    runresult r = runargs({"--info", "--bare", k.name}, "", dir, &err);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(err, "");
    EXPECT_NE(r.out.find("\nformat: unknown (read as YM3)\npacked: no\n"), std::string::npos) << r.out;
  }
  // An archive's member read bare.
  writefile(dir + "/holdstext.lzh", archive({stored("Wicked Polygons, by Scavenger\n")}));
  std::string err;
  runresult r = runargs({"--info", "--bare", "holdstext.lzh"}, "", dir, &err);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nformat: unknown (read as YM3)\npacked: yes\nframes: 1\n"), std::string::npos) << r.out;
}

// The dialogue reads anything as it always did: a bare dump's bytes are
// exactly the 140 of tinydump()'s file, an input without a whole frame the
// 134 of the empty file, and --classic --bare writes the same.
TEST(lookalike, dialogueconvertsanything) {
  const std::string dir = scratchdir();
  const struct {
    const char *name;
    std::string image;
    bytes midi;
  } cases[] = {
      {"cover.png", "\x89PNG" + tinydump().image().substr(4), tinyfile()},
      {"tune.mid", "MThd" + tinydump().image().substr(4), tinyfile()},
      {"notes.txt", "three\n", emptyfile()},
      {"empty.ym", "", emptyfile()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    writefile(dir + "/" + c.name, c.image);
    runresult r = runymscore(answers(c.name, "dialogue.mid"), dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readfile(dir + "/dialogue.mid"), str(c.midi));
    ASSERT_EQ(runargs({"--classic", "--bare", "-p", "0", c.name, "-o", "cli.mid"}, "", dir).status, 0);
    EXPECT_EQ(readfile(dir + "/cli.mid"), str(c.midi));
  }
}

}  // namespace
