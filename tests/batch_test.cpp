// The command line's batch of files on several threads: its pool on its
// own, and the command line run in this process on one thread and on
// four. Built into thread_tests, which CI runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../src/cli/cli.h"

namespace {

namespace fs = std::filesystem;

// Every file looked at once, each look before its prepare, the prepares in
// the order of the files, each before its work (with one thread: each step
// just before its own), the releases in the order of the files after their
// work, no file taken before the window allows it, and waiting told of
// every file in turn.
struct checkedbatch final : batch {
  int count, threads;
  std::vector<int> worked;     // times each file's work ran
  std::vector<int> order;      // the files as released
  std::vector<int> waitedfor;  // the files waited for, as told
  std::vector<std::atomic<int>> looks;  // times each file was looked at
  std::atomic<int> looked{0}, prepared{0}, released{0}, ahead{0}, wrong{0};
  std::vector<std::string> result;
  checkedbatch(int n, int t)
      : count(n), threads(t), worked(std::size_t(n)), looks(std::size_t(n)), result(std::size_t(n)) {}
  void look(int k) override {
    if (prepared > k || (threads == 1 && (looked != k || prepared != k))) ++wrong;
    ++looks[std::size_t(k)];
    ++looked;
  }
  void prepare(int k) override {
    if (k != prepared || looks[std::size_t(k)] != 1) ++wrong;
    ++prepared;
  }
  void work(int k, ymscore_context *z) override {
    if (z == nullptr || prepared <= k || (threads == 1 && prepared != k + 1)) ++wrong;
    const int gap = k - released.load();
    for (int seen = ahead.load(); gap > seen && !ahead.compare_exchange_weak(seen, gap);) {
    }
    ++worked[std::size_t(k)];
    // Some files take far longer than the others.
    if (k % 97 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    result[std::size_t(k)] = "file " + std::to_string(k);
  }
  void release(int k) override {
    if (result[std::size_t(k)] != "file " + std::to_string(k)) ++wrong;
    order.push_back(k);
    ++released;
  }
  void waiting(int k) override {
    if (waitedfor.empty() || waitedfor.back() != k) waitedfor.push_back(k);
  }
};

std::vector<int> upto(int count) {
  std::vector<int> all(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) all[std::size_t(k)] = k;
  return all;
}

TEST(batch, order) {
  ymscore_context *z = ymscore_new();
  ASSERT_NE(z, nullptr);
  for (int threads : {1, 2, 7}) {
    SCOPED_TRACE(threads);
    const int count = 1500;
    checkedbatch b(count, threads);
    runbatch(b, count, threads, z);
    EXPECT_EQ(b.wrong.load(), 0);
    EXPECT_EQ(b.order, upto(count));
    EXPECT_EQ(b.waitedfor, upto(count));
    EXPECT_EQ(std::count(b.worked.begin(), b.worked.end(), 1), count);
    EXPECT_EQ(b.looked.load(), count);
    EXPECT_LE(b.ahead.load(), 64 * threads);
    if (threads > 1) {
      EXPECT_GT(b.ahead.load(), 8) << "the threads wait for the oldest file";
    }
  }
  // More threads than files, one file, and none.
  for (int count : {3, 1, 0}) {
    checkedbatch b(count, count);
    runbatch(b, count, 8, z);
    EXPECT_EQ(b.wrong.load(), 0);
    EXPECT_EQ(b.order, upto(count));
  }
  ymscore_free(z);
}

// The threads of a run: as given, or one per core, never more than files.
TEST(batch, threadcount) {
  const int cores = threadcount(0, 1 << 20);
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, defaultjobcap);
  EXPECT_EQ(threadcount(0, 1), 1);
  EXPECT_EQ(threadcount(0, 0), 1);
  EXPECT_EQ(threadcount(3, 100), 3);
  EXPECT_EQ(threadcount(300, 100), 100);
  EXPECT_EQ(threadcount(1, 100), 1);
  EXPECT_EQ(threadcount(1024, 5000), 1024);
}

using file = std::string;

file readall(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return file(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A YM3 dump of n frames whose notes move with seed.
file ym3(int n, int seed) {
  std::string planes[14];
  for (std::string &p : planes) p.assign(std::size_t(n), '\0');
  for (int i = 0; i < n; ++i) {
    planes[0][std::size_t(i)] = char(i * (seed + 3));
    planes[1][std::size_t(i)] = char(i / 40 % 4);
    planes[6][std::size_t(i)] = char(i % 32);
    planes[7][std::size_t(i)] = char(i % 3 ? 0x38 : 0x30);
    planes[8][std::size_t(i)] = char(i % 16);
  }
  file s = "YM3!";
  for (const std::string &p : planes) s += p;
  return s;
}

// Standard error of one run of the command line in this process.
std::string commandlinerun(const std::vector<std::string> &args, int *status) {
  std::vector<char *> argv{const_cast<char *>("ymscore")};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  char name[] = "/tmp/ymscore-stderr-XXXXXX";
  const int fd = mkstemp(name);
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(fd, 2);
  *status = commandline(int(argv.size()) - 1, argv.data());
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  const std::string err = readall(name);
  unlink(name);
  return err;
}

TEST(batch, commandline) {
  char top[] = "/tmp/ymscore-batch-XXXXXX";
  ASSERT_NE(mkdtemp(top), nullptr);
  const std::string dir = top;
  // Synthetic dumps, one long, a few corpus files of each format when the
  // corpus is there, a file that is not there and a damaged one.
  std::vector<std::string> files;
  auto add = [&](const file &bytes) {
    files.push_back(dir + "/in" + std::to_string(files.size()) + ".ym");
    std::ofstream(files.back(), std::ios::binary) << bytes;
  };
  add(ym3(20000, 1));
  for (int k = 0; k < 10; ++k) add(ym3(150 + 41 * k, k));
  const fs::path corpus = YMSCORE_CORPUS;
  if (fs::is_directory(corpus)) {
    for (const char *folder : {"ym2", "ym3", "ym3b", "ym5", "ym6"}) {
      std::vector<fs::path> paths;
      for (const auto &e : fs::directory_iterator(corpus / folder)) paths.push_back(e.path());
      std::sort(paths.begin(), paths.end());
      for (std::size_t k = 0; k < paths.size() && k < 3; ++k) add(readall(paths[k]));
    }
  } else {
    std::printf("corpus not found at %s: synthetic dumps only\n", YMSCORE_CORPUS);
  }
  files.insert(files.begin() + 3, dir + "/missing.ym");
  add("YM6!LeOnArD!");

  std::vector<std::string> lines;
  std::vector<std::vector<file>> outputs;
  for (const char *jobs : {"1", "4"}) {
    const std::string out = dir + "/out" + jobs;
    mkdir(out.c_str(), 0777);
    std::vector<std::string> args = {"-q", "-v", "--drums", "-j", jobs, "-d", out};
    args.insert(args.end(), files.begin(), files.end());
    int status = 0;
    std::string err = commandlinerun(args, &status);
    EXPECT_EQ(status, 1);
    // The lines name the folder of the outputs.
    for (std::size_t at; (at = err.find(out)) != std::string::npos;) err.replace(at, out.size(), "OUT");
    lines.push_back(err);
    std::vector<file> got;
    for (const std::string &f : files) got.push_back(readall(out + f.substr(dir.size(), f.size() - dir.size() - 3) + ".mid"));
    outputs.push_back(got);
  }
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_NE(lines[0].find("ymscore: " + dir + "/missing.ym: cannot open: No such file or directory\n"),
            std::string::npos)
      << lines[0];
  EXPECT_TRUE(outputs[1] == outputs[0]);
  EXPECT_EQ(std::count_if(outputs[0].begin(), outputs[0].end(), [](const file &f) { return f.empty(); }), 2);
  fs::remove_all(dir);
}

}  // namespace
