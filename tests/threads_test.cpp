// Any number of threads convert at once, each with its own context, and
// each output is the one a single thread makes. Run under ThreadSanitizer
// in CI (build-tsan), where a shared write is a finding too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dump.h"
#include "ymscore.h"

namespace {

namespace fs = std::filesystem;

using file = std::vector<unsigned char>;

// The option sets each input is converted with: the defaults, the sound
// rules with drums and loops at another clock's worth of tables, and the
// classic rules with drums.
std::vector<ymscore_options> optionsets() {
  std::vector<ymscore_options> sets(3);
  ymscore_defaults(&sets[0]);
  ymscore_defaults(&sets[1]);
  sets[1].drums = YMSCORE_DRUMS_NOISE;
  sets[1].loops = 2;
  ymscore_classic(&sets[2]);
  sets[2].drums = YMSCORE_DRUMS_CLASSIC;
  sets[2].program[0] = 81;
  return sets;
}

// Corpus files (every fifth, of every folder) when the corpus is there,
// and synthetic dumps at several clocks either way.
std::vector<file> inputs() {
  std::vector<file> in;
  const fs::path corpus = YMSCORE_CORPUS;
  std::vector<fs::path> paths;
  if (fs::is_directory(corpus))
    for (const auto &e : fs::recursive_directory_iterator(corpus))
      if (e.is_regular_file() && e.path().extension() == ".ym") paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  for (std::size_t k = 0; k < paths.size(); k += 5) {
    std::ifstream f(paths[k], std::ios::binary);
    in.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  if (paths.empty()) std::printf("corpus not found at %s: synthetic dumps only\n", YMSCORE_CORPUS);
  for (int k = 0; k < 12; ++k) {
    dump d(200 + 37 * k);
    for (int i = 0; i < d.n; ++i) {
      d.reg[0][std::size_t(i)] = static_cast<unsigned char>(i * (k + 3));
      d.reg[1][std::size_t(i)] = static_cast<unsigned char>(i / 40 % 4);
      d.reg[8][std::size_t(i)] = static_cast<unsigned char>(i % 16);
      d.reg[6][std::size_t(i)] = static_cast<unsigned char>(i % 32);
      d.reg[7][std::size_t(i)] = static_cast<unsigned char>(i % 3 ? 0x38 : 0x30);
    }
    const std::string image = d.image();
    in.emplace_back(image.begin(), image.end());
  }
  return in;
}

TEST(threads, sameasonethread) {
  const std::vector<file> in = inputs();
  const std::vector<ymscore_options> sets = optionsets();
  // What one thread makes, in one context over all the inputs.
  std::vector<file> expected;
  ymscore_context *z = ymscore_new();
  ASSERT_NE(z, nullptr);
  for (const file &f : in)
    for (const ymscore_options &o : sets) {
      const unsigned char *midi;
      std::size_t size;
      ASSERT_EQ(ymscore_convert(z, f.data(), f.size(), &o, &midi, &size), YMSCORE_OK);
      expected.emplace_back(midi, midi + size);
    }
  ymscore_free(z);

  // Four threads over the same work, each starting at another place, so
  // that the same file and different clocks are in flight at once.
  const int threads = 4;
  const std::size_t jobs = expected.size();
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      ymscore_context *own = ymscore_new();
      if (own == nullptr) {
        ++failed;
        return;
      }
      for (std::size_t j = 0; j < jobs; ++j) {
        const std::size_t job = (j + std::size_t(t) * jobs / threads) % jobs;
        const file &f = in[job / sets.size()];
        const unsigned char *midi;
        std::size_t size;
        if (ymscore_convert(own, f.data(), f.size(), &sets[job % sets.size()], &midi, &size) != YMSCORE_OK) ++failed;
        else if (file(midi, midi + size) != expected[job]) ++wrong;
      }
      ymscore_free(own);
    });
  for (std::thread &t : pool) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0) << "of " << threads * jobs << " conversions";
  std::printf("%d threads, %zu conversions each\n", threads, jobs);
}

}  // namespace
