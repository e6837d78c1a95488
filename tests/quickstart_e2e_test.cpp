// What a newcomer types, as the README writes it: scripts/run with a file
// and without, and the command line's examples run line by line in a
// folder of the files they name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "archive.h"
#include "dump.h"
#include "e2e.h"

namespace {

const std::string source = YMSCORE_SOURCE;
const std::string exe = YMSCORE_EXE;
const std::string bindir = exe.substr(0, exe.rfind('/'));

struct shellresult {
  int status;
  std::string out;  // standard output and error
};

// The command run by sh in folder cwd with standard input from /dev/null,
// the built ymscore first on the PATH and HOME at home when given; the
// commands of these tests one at a time.
shellresult shell(const std::string &command, const std::string &cwd, const std::string &home = "") {
  writefile(cwd + "/.command.sh", command + "\n");
  std::string line = "cd '" + cwd + "' && PATH='" + bindir + "':\"$PATH\" ";
  if (!home.empty()) line += "HOME='" + home + "' ";
  // One at a time: the commands may run ninja in the build, which two at
  // once could trip over.
  line += "flock '" + bindir + "/.quickstart-lock' sh .command.sh </dev/null 2>&1";
  FILE *p = popen(line.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  std::remove((cwd + "/.command.sh").c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The lines of the first ```sh block of the README after the line that
// starts with heading ("" for the top).
std::vector<std::string> readmeblock(const std::string &heading) {
  std::ifstream in(source + "/README.md");
  std::string line;
  bool after = heading.empty(), inside = false;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    if (!after) {
      after = line.compare(0, heading.size(), heading) == 0;
    } else if (!inside) {
      inside = line == "```sh";
    } else if (line == "```") {
      break;
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

bool startswith(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string songfile(const std::string &name, int32_t start) {
  dump d(300);
  for (int32_t i = start; i < d.n; ++i) {
    d.reg[0][std::size_t(i)] = static_cast<unsigned char>(i / 12 % 2 ? 0x1C : 0xEF);
    d.reg[8][std::size_t(i)] = i % 12 < 10 ? 15 : 0;
    d.reg[7][std::size_t(i)] = 0x3E;
  }
  ym5file y;
  y.name = name;
  y.author = "Newcomer";
  return y.image(d);
}

// The first command of the README, as written: scripts/run on a song in
// ~/Downloads (HOME is a scratch folder here) writes the MIDI file beside
// it, the bytes the built ymscore writes for it.
TEST(quickstart, firstcommand) {
  const std::vector<std::string> top = readmeblock("");
  ASSERT_FALSE(top.empty());
  const std::string first = top[0];
  ASSERT_TRUE(startswith(first, "scripts/run ~/Downloads/")) << first;
  const std::string file = first.substr(std::string("scripts/run ~/Downloads/").size(),
                                        first.find(' ', 12) - std::string("scripts/run ~/Downloads/").size());
  const std::string home = scratchdir();
  ASSERT_EQ(mkdir((home + "/Downloads").c_str(), 0755), 0);
  writefile(home + "/Downloads/" + file, songfile("Wicked", 3));
  // The build of this test run, not a build/ of its own.
  shellresult r = shell("YMSCORE_BUILD='" + bindir + "' " + source + "/" + first, home, home);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  const std::string mid = home + "/Downloads/" + file.substr(0, file.rfind('.')) + ".mid";
  ASSERT_TRUE(exists(mid)) << mid;
  ASSERT_EQ(runargs({home + "/Downloads/" + file, "-o", home + "/want.mid"}, "", home).status, 0);
  EXPECT_EQ(readfile(mid), readfile(home + "/want.mid"));
}

// The README's line that puts ymscore on the PATH, with this run's build
// for build/ and HOME a scratch folder: ~/.local/bin/ymscore runs.
TEST(quickstart, install) {
  const std::vector<std::string> top = readmeblock("`scripts/run` takes the arguments");
  ASSERT_FALSE(top.empty());
  std::string line = top[0];
  ASSERT_TRUE(startswith(line, "cmake --build build && cmake --install build --prefix ~/.local")) << line;
  for (std::size_t at; (at = line.find(" build ")) != std::string::npos;) line.replace(at, 7, " '" + bindir + "' ");
  const std::string home = scratchdir();
  shellresult r = shell(line + " >/dev/null", home, home);
  ASSERT_EQ(r.status, 0) << r.out;
  r = shell("PATH=\"$HOME/.local/bin:$PATH\" && cd \"$HOME\" && command -v ymscore && ymscore --version", home, home);
  EXPECT_EQ(r.out, home + "/.local/bin/ymscore\nymscore " YMSCORE_VERSION "\n");
}

// scripts/run without arguments prints the usage, not the dialogue; with
// an option it runs the command line.
TEST(quickstart, scriptsrun) {
  const std::string dir = scratchdir();
  const std::string run = "YMSCORE_BUILD='" + bindir + "' " + source + "/scripts/run";
  shellresult usage = shell(run, dir);
  EXPECT_EQ(usage.status, 0);
  runresult help = runargs({"--help"}, "", dir);
  EXPECT_EQ(usage.out, help.out);
  EXPECT_EQ(usage.out.find("Please Enter"), std::string::npos);
  writefile(dir + "/song.ym", songfile("Song", 0));
  shellresult info = shell(run + " --info song.ym", dir);
  EXPECT_EQ(info.status, 0);
  EXPECT_TRUE(startswith(info.out, "file: song.ym\nformat: YM5\n")) << info.out;
  shellresult refused = shell(run + " notes.txt", dir);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "ymscore: notes.txt: cannot open: No such file or directory\n");
}

// The command line's examples, each line as written, in a folder holding
// the files they name: every line succeeds, and what they write is what
// they say.
TEST(quickstart, commandlineexamples) {
  if (std::system("command -v lhasa >/dev/null 2>&1") != 0) GTEST_SKIP() << "skipped: lhasa is not installed";
  const std::vector<std::string> lines = readmeblock("## The command line");
  ASSERT_EQ(lines.size(), 5u);
  const std::string dir = scratchdir();
  writefile(dir + "/tune.ym", songfile("Tune", 1));
  writefile(dir + "/tune.lzh", archive({stored(songfile("Packed tune", 2))}, 2));
  writefile(dir + "/pack.lzh", archive({stored(songfile("Piped tune", 0))}));
  ASSERT_EQ(mkdir((dir + "/collection").c_str(), 0755), 0);
  writefile(dir + "/collection/one.ym", songfile("One", 0));
  writefile(dir + "/collection/two.ym", songfile("Two", 5));
  std::vector<std::string> wrote;
  for (const std::string &line : lines) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(line.find("ymscore") != std::string::npos);
    shellresult r = shell(line, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    if (line.find("--info") != std::string::npos) EXPECT_TRUE(startswith(r.out, "file: tune.ym\nformat: YM5\n")) << r.out;
    else EXPECT_EQ(r.out, "");
    if (exists(dir + "/tune.mid")) wrote.push_back(readfile(dir + "/tune.mid"));
  }
  EXPECT_EQ(listdir(dir + "/midi"), (std::vector<std::string>{"one.mid", "two.mid"}));
  // The pipe's file is the direct conversion of the archive.
  ASSERT_EQ(runargs({"pack.lzh", "-o", "direct.mid"}, "", dir).status, 0);
  EXPECT_EQ(readfile(dir + "/tune.mid"), readfile(dir + "/direct.mid"));
  ASSERT_EQ(runargs({"-p", "81,33,5", "--drums", "tune.lzh", "-o", "lzh.mid"}, "", dir).status, 0);
  EXPECT_NE(std::find(wrote.begin(), wrote.end(), readfile(dir + "/lzh.mid")), wrote.end());
}

}  // namespace
