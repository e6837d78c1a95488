// Several FILEs at once (-j): whatever the number of threads, a run leaves
// the files, the standard output, the standard error and the exit status
// of a run on one thread, and its progress line counts up in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "dump.h"
#include "e2e.h"

namespace {

const std::string hint = "Try 'ymscore --help' for more information.\n";

// Every file under dir with its bytes, by path relative to dir; a folder
// as its name with a slash and no bytes.
std::vector<std::pair<std::string, std::string>> contents(const std::string &dir, const std::string &prefix = "") {
  std::vector<std::pair<std::string, std::string>> all;
  for (const std::string &name : listdir(dir + "/" + prefix)) {
    const std::string rel = prefix + name;
    struct stat st;
    if (lstat((dir + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      all.emplace_back(rel + "/", "");
      for (auto &e : contents(dir, rel + "/")) all.push_back(std::move(e));
    } else {
      all.emplace_back(rel, readfile(dir + "/" + rel));
    }
  }
  return all;
}

// A song of frames frames: a key change on channel A every third frame and
// on B every fifth, a level that moves, noise now and then. Long enough to
// take far more time than a tiny file.
dump longdump(int frames) {
  dump d(frames);
  for (int i = 0; i < frames; ++i) {
    const std::size_t f = std::size_t(i);
    d.reg[0][f] = static_cast<unsigned char>(40 + (i / 3) % 90);
    d.reg[1][f] = static_cast<unsigned char>(i / 700 % 3);
    d.reg[2][f] = static_cast<unsigned char>(90 + (i / 5) % 60);
    d.reg[3][f] = 1;
    d.reg[6][f] = static_cast<unsigned char>(i % 31);
    d.reg[7][f] = static_cast<unsigned char>(i % 16 == 0 ? 0x34 : 0x3C);
    d.reg[8][f] = static_cast<unsigned char>(15 - i % 7);
    d.reg[9][f] = static_cast<unsigned char>(i % 4 == 3 ? 0 : 12);
  }
  return d;
}

// A tiny song of its own for each number.
dump tinysong(int k) {
  dump d(4 + k % 9);
  for (int i = 0; i < d.n; ++i) {
    d.reg[0][std::size_t(i)] = static_cast<unsigned char>(30 + k % 200 + 7 * (i / 2));
    d.reg[7][std::size_t(i)] = 0x3E;
    d.reg[8][std::size_t(i)] = static_cast<unsigned char>(i % 3 == 2 ? 0 : 15);
  }
  return d;
}

// The folder of a batch: a long song first, so that the files after it are
// done before it on several threads, then good files, files that fail to
// load, files refused before converting, standard input, and enough tiny
// files to move the threads' window many times.
std::vector<std::string> batchfolder(const std::string &dir) {
  std::vector<std::string> files = {"long.ym", "a.ym", "missing.ym", "sub", "damaged.ym", "b.ym", "ym4.ym",
                                    "sub/a.ym", "c.ym", "out/c.mid", "-"};
  writefile(dir + "/long.ym", longdump(40000).image());
  writefile(dir + "/a.ym", tinydump().image());
  mkdir((dir + "/sub").c_str(), 0777);
  writefile(dir + "/sub/a.ym", drumdump().image());
  writefile(dir + "/damaged.ym", std::string("YM5!LeOnArD!\0\0", 14));
  writefile(dir + "/b.ym", drumdump().image());
  writefile(dir + "/ym4.ym", "YM4!LeOnArD!" + std::string(40, '\0'));
  writefile(dir + "/c.ym", tinysong(5).image());
  mkdir((dir + "/out").c_str(), 0777);
  mkdir((dir + "/t").c_str(), 0777);
  for (int k = 0; k < 300; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "t/%03d.ym", k);
    writefile(dir + "/" + name, tinysong(k).image());
    files.push_back(name);
  }
  return files;
}

struct outcome {
  int status;
  std::string out, err;
  std::vector<std::pair<std::string, std::string>> left;
};

// One run over a fresh copy of the folder.
outcome runbatch(const std::vector<std::string> &options, const std::string &stdinput) {
  const std::string dir = scratchdir();
  std::vector<std::string> args = options;
  for (const std::string &f : batchfolder(dir)) args.push_back(f);
  outcome o;
  runresult r = runargs(args, stdinput, dir, &o.err, 120);
  o.status = r.status;
  o.out = r.out;
  o.left = contents(dir);
  return o;
}

// The lines of text that start with "ymscore:".
std::string errorlines(const std::string &text) {
  std::string lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, 8, "ymscore:") == 0) lines += text.substr(at, end - at);
    at = end;
  }
  return lines;
}

TEST(jobs, sameasonethread) {
  const std::string in = tinydump().image();
  const std::vector<std::vector<std::string>> optionsets = {
      {"-v", "-d", "out"},
      {"-d", "out"},
      {"-v", "--drums", "--notes=score", "-d", "out"},
      {"-v", "--classic"},
      {"--format=musicxml", "-d", "t", "-v"},
      {"--info"},
  };
  const std::string loadfaults =
      "ymscore: missing.ym: cannot open: No such file or directory\n"
      "ymscore: sub: cannot read: Is a directory\n"
      "ymscore: damaged.ym: a damaged YM file\n"
      "ymscore: ym4.ym: a YM4 file, which is not supported\n";
  const std::string lastfault = "ymscore: out/c.mid: cannot open: No such file or directory\n";
  for (const std::vector<std::string> &options : optionsets) {
    SCOPED_TRACE(options.front());
    std::vector<std::string> one = options;
    one.insert(one.begin(), {"-j", "1"});
    const outcome expected = runbatch(one, in);
    EXPECT_EQ(expected.status, 1);
    // What one thread does is the run this program has always made.
    const bool outdir = options.back() == "out";
    if (options.front() == "--info") {
      EXPECT_EQ(errorlines(expected.err), loadfaults + lastfault);
      EXPECT_EQ(expected.out.compare(0, 14, "file: long.ym\n"), 0);
    } else if (outdir) {
      EXPECT_EQ(errorlines(expected.err), loadfaults +
                                              "ymscore: sub/a.ym: its output out/a.mid is an earlier file's output too\n"
                                              "ymscore: c.ym: its output out/c.mid is an input of this run too\n" +
                                              lastfault);
      EXPECT_EQ(expected.out.compare(0, 4, "MThd"), 0);
    }
    if (options.front() == "-v" && outdir) {
      const std::string first = "long.ym -> out/long.mid: 40000 frames, ";
      EXPECT_EQ(expected.err.compare(0, first.size(), first), 0) << expected.err.substr(0, 80);
    }

    for (const char *jobs : {"-j2", "-j5", "--jobs=64", ""}) {
      SCOPED_TRACE(jobs);
      std::vector<std::string> many = options;
      if (*jobs != '\0') many.insert(many.begin(), jobs);
      const outcome got = runbatch(many, in);
      EXPECT_EQ(got.status, expected.status);
      EXPECT_EQ(got.err, expected.err);
      EXPECT_TRUE(got.out == expected.out) << got.out.size() << " bytes of standard output, not "
                                           << expected.out.size();
      ASSERT_EQ(got.left.size(), expected.left.size());
      for (std::size_t k = 0; k < got.left.size(); ++k) {
        EXPECT_EQ(got.left[k].first, expected.left[k].first);
        EXPECT_TRUE(got.left[k].second == expected.left[k].second) << got.left[k].first;
      }
    }
  }
}

// Outputs where nothing is, where a link points at nothing, where a link
// points at a file, and where a file is: the new bytes go where the link
// points and the link stays, the earlier file's mode is kept, and no other
// name is left behind.
TEST(jobs, savesthroughlinks) {
  for (const char *jobs : {"-j1", "-j3"}) {
    SCOPED_TRACE(jobs);
    const std::string dir = scratchdir();
    std::vector<std::string> args = {jobs, "-q", "-d", "out"};
    for (const char *name : {"new", "dangling", "linked", "there"}) {
      writefile(dir + "/" + name + ".ym", tinysong(int(std::strlen(name))).image());
      args.push_back(std::string(name) + ".ym");
    }
    mkdir((dir + "/out").c_str(), 0777);
    mkdir((dir + "/far").c_str(), 0777);
    ASSERT_EQ(symlink("../far/dangling.mid", (dir + "/out/dangling.mid").c_str()), 0);
    writefile(dir + "/far/linked.mid", "earlier");
    ASSERT_EQ(symlink("../far/linked.mid", (dir + "/out/linked.mid").c_str()), 0);
    writefile(dir + "/out/there.mid", "earlier");
    ASSERT_EQ(chmod((dir + "/out/there.mid").c_str(), 0604), 0);
    std::string err;
    ASSERT_EQ(runargs(args, "", dir, &err).status, 0) << err;
    EXPECT_EQ(err, "");
    for (const char *name : {"new", "dangling", "linked", "there"}) {
      SCOPED_TRACE(name);
      std::string alone;
      runresult one = runargs({"-q", "-o", "-", std::string(name) + ".ym"}, "", dir, &alone);
      ASSERT_EQ(one.status, 0) << alone;
      ASSERT_EQ(one.out.compare(0, 4, "MThd"), 0);
      const bool link = name[0] == 'd' || name[0] == 'l';
      struct stat st;
      ASSERT_EQ(lstat((dir + "/out/" + name + ".mid").c_str(), &st), 0);
      EXPECT_EQ(S_ISLNK(st.st_mode), link);
      EXPECT_TRUE(readfile(dir + "/" + (link ? "far/" : "out/") + name + ".mid") == one.out);
    }
    struct stat st;
    ASSERT_EQ(stat((dir + "/out/there.mid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0604));
    EXPECT_EQ(listdir(dir + "/out"), (std::vector<std::string>{"dangling.mid", "linked.mid", "new.mid", "there.mid"}));
    EXPECT_EQ(listdir(dir + "/far"), (std::vector<std::string>{"dangling.mid", "linked.mid"}));
  }
}

// Folders of the corpus on one thread and on several: the same files,
// byte for byte, and the same lines in the same order.
TEST(jobs, corpus) {
  std::vector<std::string> files;
  for (const char *folder : {"ym2", "ym3", "ym3b", "ym6"}) {
    const std::string path = std::string(YMSCORE_CORPUS "/") + folder;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) GTEST_SKIP() << "corpus not found at " << YMSCORE_CORPUS;
    for (const std::string &name : listdir(path)) files.push_back(path + "/" + name);
  }
  const std::string missing = std::string(YMSCORE_CORPUS) + "/ym6/missing.ym";
  files.push_back(missing);
  std::vector<outcome> runs;
  for (const char *jobs : {"-j1", "-j6"}) {
    const std::string dir = scratchdir();
    std::vector<std::string> args = {jobs, "-v", "-d", "out"};
    args.insert(args.end(), files.begin(), files.end());
    mkdir((dir + "/out").c_str(), 0777);
    outcome o;
    o.status = runargs(args, "", dir, &o.err, 300).status;
    o.left = contents(dir);
    runs.push_back(std::move(o));
  }
  EXPECT_EQ(runs[0].status, 1);
  EXPECT_EQ(errorlines(runs[0].err), "ymscore: " + missing + ": cannot open: No such file or directory\n");
  EXPECT_EQ(runs[0].left.size(), files.size());  // out/ and a file for each but the missing one
  EXPECT_EQ(runs[1].status, runs[0].status);
  EXPECT_EQ(runs[1].err, runs[0].err);
  EXPECT_TRUE(runs[1].left == runs[0].left);
}

// -j takes a whole number of threads from 1 to 1024.
TEST(jobs, usage) {
  const std::string dir = scratchdir();
  writefile(dir + "/in.ym", tinydump().image());
  auto invalid = [](const std::string &value) {
    return "ymscore: invalid argument '" + value + "' for '--jobs' (files converted at once, 1 to 1024)\n" + hint;
  };
  struct usagecase {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-j", "0", "in.ym"}, invalid("0")},
      {{"--jobs=-1", "in.ym"}, invalid("-1")},
      {{"-j", "-2", "in.ym"}, invalid("-2")},
      {{"-jx", "in.ym"}, invalid("x")},
      {{"--jobs=4x", "in.ym"}, invalid("4x")},
      {{"--jobs=", "in.ym"}, invalid("")},
      {{"-j", " 2", "in.ym"}, invalid(" 2")},
      {{"--jobs=1025", "in.ym"}, invalid("1025")},
      {{"-j", "99999999999", "in.ym"}, invalid("99999999999")},
      {{"in.ym", "-j"}, "ymscore: option '-j' needs an argument\n" + hint},
      {{"in.ym", "--jobs"}, "ymscore: option '--jobs' needs an argument\n" + hint},
  };
  for (const usagecase &c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::string err;
    EXPECT_EQ(runargs(c.args, "", dir, &err).status, 2);
    EXPECT_EQ(err, c.err);
    EXPECT_FALSE(exists(dir + "/in.mid"));
  }
  // Every accepted spelling, and more threads than files.
  const std::string midi = [&] {
    EXPECT_EQ(runargs({"in.ym", "-o", "one.mid"}, "", dir).status, 0);
    return readfile(dir + "/one.mid");
  }();
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-j", "1", "in.ym"}, {"-j4", "in.ym"}, {"--jobs", "3", "in.ym"},
        {"--jobs=1024", "in.ym"}, {"--job=7", "in.ym"}, {"-j", "007", "in.ym"}}) {
    SCOPED_TRACE(args[0]);
    std::string err;
    EXPECT_EQ(runargs(args, "", dir, &err).status, 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(readfile(dir + "/in.mid"), midi);
    unlink((dir + "/in.mid").c_str());
  }
}

// On a terminal, the progress line of a run on several threads shows the
// first file not yet done: its number counts up, the name is that file's,
// an error line clears it first, and it is cleared at the end.
TEST(jobs, progress) {
  const std::string dir = scratchdir();
  std::vector<std::string> args = {"-j", "4", "long.ym"};
  writefile(dir + "/long.ym", longdump(60000).image());
  for (int k = 0; k < 40; ++k) {
    const std::string name = "f" + std::to_string(k) + ".ym";
    if (k != 17) writefile(dir + "/" + name, tinysong(k).image());
    args.push_back(name);
  }
  const int total = int(args.size()) - 2;

  std::vector<char *> argv{const_cast<char *>("ymscore")};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 200;
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execv(YMSCORE_EXE, argv.data());
    _exit(127);
  }
  std::string shown;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < end) {
    pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 100) < 0) break;
    if (fd.revents == 0) continue;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);  // EIO once the program has closed its side
    if (n <= 0) break;
    shown.append(buf, std::size_t(n));
  }
  int status = 0;
  if (std::chrono::steady_clock::now() >= end) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);

  // The pieces between carriage returns: a drawn line, a cleared one, or
  // the error line after a clear.
  const std::string error = "ymscore: f17.ym: cannot open: No such file or directory\r\n";
  int last = 0;
  bool errorseen = false;
  std::size_t at = 0;
  ASSERT_EQ(shown.compare(0, 1, "\r"), 0) << shown;
  while (at < shown.size()) {
    ASSERT_EQ(shown[at], '\r') << shown.substr(at);
    std::size_t next = at + 1;
    if (shown.compare(next, 3, "\033[K") == 0 && shown.compare(next + 3, error.size(), error) == 0) {
      EXPECT_FALSE(errorseen);
      EXPECT_LE(last, 19) << "the error line comes before the line of a later file";
      errorseen = true;
      at = next + 3 + error.size();
      continue;
    }
    const std::size_t stop = shown.find('\r', next);
    const std::string piece = shown.substr(next, stop == std::string::npos ? std::string::npos : stop - next);
    at = stop == std::string::npos ? shown.size() : stop;
    if (piece == "\033[K") {
      EXPECT_EQ(at, shown.size()) << "cleared only for an error line and at the end";
      continue;
    }
    int k = 0, of = 0, used = 0;
    ASSERT_EQ(std::sscanf(piece.c_str(), "ymscore: %d/%d %n", &k, &of, &used), 2) << piece;
    EXPECT_GT(k, last) << piece;
    EXPECT_EQ(of, total);
    ASSERT_GE(k, 1);
    ASSERT_LE(k, total);
    EXPECT_EQ(piece.substr(std::size_t(used)), args[std::size_t(k) + 1] + "\033[K");
    last = k;
  }
  EXPECT_TRUE(errorseen) << shown;
  EXPECT_EQ(shown.substr(0, 19), "\rymscore: 1/41 long") << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K");
}

// An interrupt in the middle of a run on several threads ends it by that
// signal, and leaves every output complete or absent: no temporary file,
// no part of a file. It ends the run as promptly when a thread waits for
// standard input that never comes.
TEST(jobs, interrupted) {
  const std::string dir = scratchdir();
  std::vector<std::string> args = {"-j", "6", "-d", "out"};
  for (int k = 0; k < 400; ++k) {
    const std::string name = "s" + std::to_string(k) + ".ym";
    writefile(dir + "/" + name, longdump(2000 + 37 * (k % 50)).image());
    args.push_back(name);
  }
  mkdir((dir + "/out").c_str(), 0777);
  mkdir((dir + "/whole").c_str(), 0777);
  std::vector<std::string> whole = args;
  whole[3] = "whole";
  ASSERT_EQ(runargs(whole, "", dir, nullptr, 120).status, 0);

  // Each signal a few times: a thread between its temporary file and the
  // rename is a matter of timing.
  int round = 0;
  for (int sig : {SIGTERM, SIGINT, SIGTERM, SIGINT, SIGHUP, SIGTERM}) {
    const bool waitsforinput = round++ % 2 == 1;
    SCOPED_TRACE(std::to_string(sig) + (waitsforinput ? " with standard input first" : ""));
    for (const std::string &name : listdir(dir + "/out")) unlink((dir + "/out/" + name).c_str());
    std::vector<std::string> run = args;
    if (waitsforinput) run.insert(run.begin() + 4, "-");
    std::vector<char *> argv{const_cast<char *>("ymscore")};
    for (const std::string &a : run) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A background job may have been started with some of them ignored.
      for (int ending : {SIGINT, SIGTERM, SIGHUP}) std::signal(ending, SIG_DFL);
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execv(YMSCORE_EXE, argv.data());
      _exit(127);
    }
    close(in[0]);
    // Once some outputs are there, and well before all.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (listdir(dir + "/out").size() < 20 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, sig);
    // Ended within a few seconds, the input still open.
    int status = 0;
    end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool ended = std::chrono::steady_clock::now() < end;
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(in[1]);
    ASSERT_TRUE(ended) << "still running 10 s after the signal";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    const std::vector<std::string> left = listdir(dir + "/out");
    EXPECT_GE(left.size(), 20u);
    EXPECT_LT(left.size(), 400u) << "the signal came too late to test anything";
    for (const std::string &name : left) EXPECT_EQ(readfile(dir + "/out/" + name), readfile(dir + "/whole/" + name)) << name;
  }
}

}  // namespace
