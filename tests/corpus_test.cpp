// Every real YM2, YM3 and YM3b dump of the corpus, converted by the program.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "e2e.h"
#include "midicheck.h"

namespace {

TEST(corpus, everyunpackeddump) {
  const std::string corpus = std::string(YMSCORE_CORPUS) + "/unpacked";
  const std::string kinds[] = {"ym2", "ym3", "ym3b"};
  std::vector<std::string> files;
  for (const std::string &kind : kinds)
    for (const std::string &name : listdir(corpus + "/" + kind)) files.push_back(kind + "/" + name);
  if (files.empty()) GTEST_SKIP() << "corpus test skipped: no YM files under " << corpus;

  const std::string out = YMSCORE_CORPUS_OUT;
  mkdir(out.c_str(), 0777);
  std::ofstream manifest(out + "/noteons.txt", std::ios::trunc);
  for (const std::string &file : files) {
    writefile(out + "/in.ym", readfile(corpus + "/" + file));
    std::string name = file.substr(0, file.find('/')) + "-" + file.substr(file.find('/') + 1) + ".mid";
    runresult r = runymscore(answers("in.ym", name, "0", "25", "80", "y"), out);
    ASSERT_EQ(r.status, 0) << file << ": " << r.out;
    std::string midi = readfile(out + "/" + name);
    midistats stats;
    EXPECT_EQ(midicheck(reinterpret_cast<const unsigned char *>(midi.data()), midi.size(), &stats), "") << file;
    EXPECT_GT(stats.noteons, 4) << file << " plays nothing";
    manifest << name << ' ' << stats.noteons << '\n';
  }
  std::remove((out + "/in.ym").c_str());
  std::printf("converted %zu dumps into %s\n", files.size(), out.c_str());
}

}  // namespace
