// Every real YM file of the corpus as it is distributed (LHA archives of
// YM2, YM3, YM3b, YM5 and YM6 dumps, two plain YM5/YM6 files) and the
// unpacked YM2/YM3/YM3b dumps, converted by the program through its
// dialogue.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <cstdio>
#include <algorithm>

#include <sys/stat.h>

#include "e2e.h"
#include "midicheck.h"

namespace {

TEST(corpus, everyfile) {
  const std::string corpus = YMSCORE_CORPUS;
  const std::string folders[] = {"ym2", "ym3", "ym3b", "ym5", "ym6", "plain",
                                 "unpacked/ym2", "unpacked/ym3", "unpacked/ym3b"};
  std::vector<std::string> files;
  for (const std::string &folder : folders)
    for (const std::string &name : listdir(corpus + "/" + folder))
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ym") == 0) files.push_back(folder + "/" + name);
  if (files.empty()) GTEST_SKIP() << "corpus test skipped: no YM files under " << corpus;

  const std::string out = YMSCORE_CORPUS_OUT;
  mkdir(out.c_str(), 0777);
  std::ofstream manifest(out + "/noteons.txt", std::ios::trunc);
  std::map<std::string, int> counts;
  std::map<std::string, std::string> outputs;  // by folder and name
  for (const std::string &file : files) {
    const std::string folder = file.substr(0, file.rfind('/')), base = file.substr(file.rfind('/') + 1);
    std::string name = folder + "-" + base + ".mid";
    for (char &c : name)
      if (c == '/') c = '-';
    writefile(out + "/in.ym", readfile(corpus + "/" + file));
    runresult r = runymscore(answers("in.ym", name, "0", "25", "80", "y"), out);
    ASSERT_EQ(r.status, 0) << file << ": " << r.out;
    std::string midi = readfile(out + "/" + name);
    midistats stats;
    EXPECT_EQ(midicheck(reinterpret_cast<const unsigned char *>(midi.data()), midi.size(), &stats), "") << file;
    EXPECT_GT(stats.noteons, 4) << file << " plays nothing";
    manifest << name << ' ' << stats.noteons << '\n';
    ++counts[folder];
    outputs[file] = midi;
  }
  std::remove((out + "/in.ym").c_str());

  // A packed YM2, YM3 or YM3b file gives exactly what its unpacked twin gives.
  int twins = 0;
  for (const auto &[file, midi] : outputs) {
    if (file.compare(0, 9, "unpacked/") != 0) continue;
    auto packed = outputs.find(file.substr(9));
    ASSERT_NE(packed, outputs.end()) << file << " has no packed twin";
    EXPECT_EQ(packed->second, midi) << file;
    ++twins;
  }
  std::printf("converted %zu files into %s:", files.size(), out.c_str());
  for (const auto &[folder, count] : counts) std::printf(" %s %d,", folder.c_str(), count);
  std::printf(" %d packed files equal to their unpacked twins\n", twins);
}

TEST(corpus, beatsreadasamusicianwould) {
  // The song's beat over the corpus archives, as --info tells it: every
  // quarter within 75 to 260 bpm at the file's rate; every section four
  // bars long or more. (A change that doubles, halves or triples the beat
  // or the bar is one only where the music's own accents change their
  // period: the finder's tests hold that rule.)
  const std::string corpus = YMSCORE_CORPUS;
  std::vector<std::string> args = {"--info", "-j", "4"};
  for (const std::string folder : {"ym2", "ym3", "ym3b", "ym5", "ym6"})
    for (const std::string &name : listdir(corpus + "/" + folder))
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ym") == 0) args.push_back(corpus + "/" + folder + "/" + name);
  if (args.size() == 3) GTEST_SKIP() << "corpus test skipped: no YM files under " << corpus;
  const runresult r = runargs(args, "", scratchdir(), nullptr, 600);
  ASSERT_EQ(r.status, 0);
  std::istringstream in(r.out);
  std::string line, file;
  long rate = 50, beat = 0, meter = 0, from = 0, found = 0;
  while (std::getline(in, line)) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
    if (key == "file") file = value;
    else if (key == "rate") rate = std::stol(value) > 0 ? std::stol(value) : 50;
    else if (key == "beat" && value != "none") beat = std::stol(value), from = 0, ++found;
    else if (key == "meter") meter = std::stol(value);
    else if (key == "bpm") {
      const double bpm = std::stod(value);
      EXPECT_TRUE(bpm >= 75 && bpm <= 260) << file << ": " << bpm << " bpm";
    } else if (key == "change") {
      long at = 0, b = 0, m = 0;
      double bpm = 0;
      ASSERT_EQ(std::sscanf(value.c_str(), "%ld beat %ld bpm %lf meter %ld", &at, &b, &bpm, &m), 4) << file;
      EXPECT_GE(at - from, 4 * beat * meter) << file << ": a section of less than four bars at " << from;
      EXPECT_TRUE(bpm >= 75 && bpm <= 260) << file << ": " << bpm << " bpm at " << at;
      EXPECT_NEAR(60.0 * double(rate) / double(b), bpm, 0.006) << file;
      beat = b, meter = m, from = at;
    }
  }
  EXPECT_GT(found, 1000);  // most songs have a beat
}

}  // namespace
