// Faults on the way out: a full disk, a device that refuses every byte, and
// a process killed while it saves. The output path only ever holds the
// earlier file or the complete new one.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dump.h"
#include "e2e.h"
#include "midicheck.h"

namespace {

bool endswith(const std::string &s, const std::string &end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Channel A changes key in every frame: a voice track of 6 bytes a frame.
dump busydump(int n) {
  dump d(n);
  for (int i = 0; i < n; ++i) {
    d.reg[0][std::size_t(i)] = i % 2 ? 0x1C : 0x0C;  // keys 69 and 70
    d.reg[1][std::size_t(i)] = 1;
    d.reg[8][std::size_t(i)] = 15;
  }
  return d;
}

// The largest output there is: all three voices change key in every frame
// and every drum source strikes every other frame, over a full input.
std::string worstimage() {
  dump d = busydump(71428);
  d.reg[2] = d.reg[4] = d.reg[0];
  d.reg[3] = d.reg[5] = d.reg[1];
  for (int i = 0; i < d.n; ++i) {
    d.reg[7][std::size_t(i)] = 0x38;
    d.reg[8][std::size_t(i)] = d.reg[9][std::size_t(i)] = d.reg[10][std::size_t(i)] = i % 2 ? 15 : 0;
  }
  return d.image() + std::string(4, '\0');  // 1,000,000 bytes
}

std::string earlierfile(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; s.size() < n; ++i) s += "earlier output " + std::to_string(i) + "\n";
  s.resize(n);
  return s;
}

std::vector<std::string> temporaries(const std::string &dir) {
  std::vector<std::string> found;
  for (const std::string &name : listdir(dir))
    if (name.rfind(".ymscore-", 0) == 0) found.push_back(name);
  return found;
}

bool writeproc(const char *path, const std::string &text) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  return close(fd) == 0 && ok;
}

// Mounts a tmpfs of the given size at dir in a mount namespace of this
// process alone, so that nothing of it outlives the test. Returns why it
// can't be done here, or nothing.
std::string smalldisk(const std::string &dir, const char *size) {
  if (unshare(CLONE_NEWNS) != 0) {
    std::string first = std::strerror(errno);
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return "no mount namespace (" + first + ") and no user namespace (" + std::strerror(errno) + ")";
    if (!writeproc("/proc/self/setgroups", "deny") ||
        !writeproc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeproc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return "cannot map the user namespace";
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, (std::string("size=") + size).c_str()) != 0)
    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  return "";
}

// A folder on a disk of 64 KiB, and an input whose output (120,134 bytes)
// can't fit on it.
class fulldisk : public testing::Test {
 protected:
  std::string dir, disk;
  bool mounted = false;
  void SetUp() override {
    dir = scratchdir();
    writefile(dir + "/in.ym", busydump(20000).image());
    disk = dir + "/disk";
    ASSERT_EQ(mkdir(disk.c_str(), 0777), 0);
    std::string why = smalldisk(disk, "64k");
    if (!why.empty()) GTEST_SKIP() << "a small disk can't be mounted here, so the full disk is not tested: " << why;
    mounted = true;
  }
  void TearDown() override {
    if (mounted) umount2(disk.c_str(), MNT_DETACH);
  }
};

}  // namespace

TEST_F(fulldisk, keepstheearlierfile) {
  const std::string earlier = earlierfile(20000);
  writefile(disk + "/out.mid", earlier);
  runresult r = runymscore(answers("in.ym", "disk/out.mid"), dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(endswith(r.out, "Attempt Drum Emulation? \nn\nSave Error. Cannot write disk/out.mid \n")) << r.out;
  EXPECT_EQ(readfile(disk + "/out.mid"), earlier);
  EXPECT_EQ(listdir(disk), std::vector<std::string>{"out.mid"});
}

TEST_F(fulldisk, leavesnothingnew) {
  runresult r = runymscore(answers("in.ym", "disk/out.mid"), dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(endswith(r.out, "n\nSave Error. Cannot write disk/out.mid \n")) << r.out;
  EXPECT_EQ(listdir(disk), std::vector<std::string>{});
}

// The same fault where no disk can be mounted: a file size limit cuts the
// write short (with its signal ignored, the write fails as on a full disk).
TEST(faults, filesizelimitkeepstheearlierfile) {
  // With an earlier file the new one replaces it; without, it is a new name.
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "an earlier file" : "no file there");
    std::string dir = scratchdir();
    writefile(dir + "/in.ym", busydump(20000).image());
    const std::string earlier = earlierfile(20000);
    if (before) writefile(dir + "/out.mid", earlier);

    rlimit was;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    rlimit limit = was;
    limit.rlim_cur = 32768;
    auto oldxfsz = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    runresult r = runymscore(answers("in.ym", "out.mid"), dir);
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldxfsz);

    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(endswith(r.out, "n\nSave Error. Cannot write out.mid \n")) << r.out;
    if (before) {
      EXPECT_EQ(readfile(dir + "/out.mid"), earlier);
      EXPECT_EQ(listdir(dir), (std::vector<std::string>{"in.ym", "out.mid"}));
    } else {
      EXPECT_EQ(listdir(dir), (std::vector<std::string>{"in.ym"}));
    }
  }
}

TEST(faults, devfull) {
  struct stat st;
  if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "this system has no /dev/full";
  std::string dir = scratchdir();
  writefile(dir + "/in.ym", tinydump().image());
  runresult r = runymscore(answers("in.ym", "/dev/full"), dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(endswith(r.out, "Attempt Drum Emulation? \nn\nSave Error. Cannot write /dev/full \n")) << r.out;
  // Written where it stands: the device is still the device.
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(temporaries("/dev"), std::vector<std::string>{});
  EXPECT_EQ(listdir(dir), std::vector<std::string>{"in.ym"});
}

namespace {

// Starts the converter in cwd with the answers on its standard input and
// its output thrown away; returns its process id.
pid_t startymscore(const std::string &input, const std::string &cwd) {
  int in[2];
  if (pipe(in) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(in[0]);
    close(in[1]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execl(YMSCORE_EXE, "ymscore", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(in[0]);
  if (write(in[1], input.data(), input.size()) != ssize_t(input.size())) {}  // fits the pipe
  close(in[1]);
  return pid;
}

long micros(std::chrono::steady_clock::time_point since) {
  return long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since).count());
}

}  // namespace

// Runs of the largest conversion killed at random moments, half of them
// soon after the temporary file shows: whatever the moment, the output path
// holds the earlier file or the complete new one. A temporary file may be
// left behind, since SIGKILL can't be caught; when it is, the rename had
// not happened, so the earlier file must still be there.
TEST(faults, killedwhilesaving) {
  std::signal(SIGPIPE, SIG_IGN);
  std::string dir = scratchdir();
  writefile(dir + "/in.ym", worstimage());
  const std::string input = answers("in.ym", "out.mid", "0", "0", "0", "y");

  auto start = std::chrono::steady_clock::now();
  runresult whole = runymscore(input, dir, 120);
  long duration = micros(start);
  ASSERT_EQ(whole.status, 0) << whole.out;
  const std::string complete = readfile(dir + "/out.mid");
  ASSERT_EQ(midicheck(reinterpret_cast<const unsigned char *>(complete.data()), complete.size()), "");
  ASSERT_GT(complete.size(), 1900000u);

  const std::string earlier = earlierfile(5000);
  unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  int midsave = 0, replaced = 0, kept = 0;
  for (int run = 0; run < 60; ++run) {
    writefile(dir + "/out.mid", earlier);
    pid_t pid = startymscore(input, dir);
    ASSERT_GT(pid, 0);
    auto begun = std::chrono::steady_clock::now();
    int status;
    bool ended = false;
    if (run % 2 == 0) {
      // Watch for the temporary file, then wait up to a millisecond more.
      while (temporaries(dir).empty() && !(ended = waitpid(pid, &status, WNOHANG) == pid) &&
             micros(begun) < 60000000) {}
      long extra = long(rng() % 1000), from = micros(begun);
      while (micros(begun) - from < extra) {}
    } else {
      long at = long(rng() % std::uint32_t(duration + 1));
      while (micros(begun) < at) {}
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }

    std::string now = readfile(dir + "/out.mid");
    std::vector<std::string> left = temporaries(dir);
    if (now == complete) ++replaced;
    if (now == earlier) ++kept;
    EXPECT_TRUE(now == earlier || now == complete) << "run " << run << " left " << now.size() << " bytes";
    if (!left.empty()) {
      ++midsave;
      EXPECT_EQ(now, earlier) << "run " << run << " left its temporary file after the rename";
    }
    for (const std::string &name : left) unlink((dir + "/" + name).c_str());
  }
  std::printf("60 runs: %d killed mid-save, %d kept the earlier file, %d complete\n", midsave, kept, replaced);
  EXPECT_GT(midsave, 0) << "no kill landed while the file was being saved";
  EXPECT_EQ(listdir(dir), (std::vector<std::string>{"in.ym", "out.mid"}));
}
