// The drum question on a terminal, end to end: the converter runs on a
// pseudo-terminal that the test opens itself and types into as a user
// would, waiting for each prompt before answering.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "dump.h"
#include "e2e.h"

namespace {

using clock_ = std::chrono::steady_clock;

constexpr auto patience = std::chrono::seconds(15);  // generous: CI machines can be slow
const std::string drumprompt = "Attempt Drum Emulation? \r\n";  // as the terminal shows it

bool sametermios(const termios &a, const termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// One run of the converter on its own pseudo-terminal, in its own folder.
class terminal : public ::testing::Test {
 protected:
  std::string dir, out;  // the run's folder; what the terminal showed
  int master = -1, slave = -1;
  pid_t pid = -1;
  termios before{};

  void SetUp() override {
    dir = scratchdir();
    writefile(dir + "/in.ym", drumdump().image());
  }

  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }

  // Starts the converter with the terminal as its standard input, output
  // and error. The test keeps the terminal's slave side open too, to read
  // its settings and what is left in it after the run.
  void start(bool ignoreint = false) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    const char *exe = YMSCORE_EXE;
    std::string where = dir;
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Its own process group in this session, as a shell would start it:
      // a stop signal then really stops it.
      setpgid(0, 0);
      signal(SIGINT, ignoreint ? SIG_IGN : SIG_DFL);
      signal(SIGQUIT, SIG_DFL);
      signal(SIGTSTP, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      rlimit nocore = {0, 0};
      setrlimit(RLIMIT_CORE, &nocore);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (chdir(where.c_str()) != 0) _exit(126);
      execl(exe, exe, static_cast<char *>(nullptr));
      _exit(127);
    }
  }

  // Collects what the terminal shows for up to ms milliseconds.
  void pump(int ms) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) out.append(buf, std::size_t(n));
  }

  bool waitfor(const std::string &text) {
    for (auto end = clock_::now() + patience; clock_::now() < end;) {
      if (out.find(text) != std::string::npos) return true;
      pump(20);
    }
    return false;
  }

  bool ended() {
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  }

  // Until the program has switched the terminal for the single-key read:
  // keys typed from then on reach it without the terminal's echo. False if
  // it ended without waiting for a key.
  bool waitraw() {
    for (auto end = clock_::now() + patience; clock_::now() < end && !ended();) {
      termios now;
      if (tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON)) return true;
      pump(5);
    }
    return false;
  }

  // A short pause, as a person takes, then the keys in one go, as a
  // terminal sends them.
  void type(const std::string &keys) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size()));
  }

  // The five answers up to the drum question; Enter sends a carriage return.
  void answer(const std::string &third) {
    const char *prompts[] = {"Input Filename:", "Output Filename:", "Instument Number 1:",
                             "Instument Number 2:", "Instument Number 3:"};
    const std::string typed[] = {"in.ym\r", "out.mid\r", "0\r", "0\r", third};
    for (int k = 0; k < 5; ++k) {
      ASSERT_TRUE(waitfor(prompts[k])) << "no prompt " << prompts[k] << " in:\n" << out;
      ASSERT_NO_FATAL_FAILURE(type(typed[k]));
    }
  }

  // The exit status, once the program has ended, with all it printed in
  // out; killed and -1 if it has not ended in time.
  int finish() {
    int status = 0;
    for (auto end = clock_::now() + patience;;) {
      pump(20);
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      if (clock_::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
      }
    }
    pid = -1;
    for (std::size_t seen = std::string::npos; seen != out.size();) {  // its last bytes
      seen = out.size();
      pump(200);
    }
    return status;
  }

  // What the program printed after the drum question.
  std::string afterprompt() {
    std::size_t at = out.find(drumprompt);
    if (at == std::string::npos) return "(no drum prompt)";
    EXPECT_EQ(out.find(drumprompt, at + 1), std::string::npos) << "drum prompt twice";
    return out.substr(at + drumprompt.size());
  }

  // Bytes still waiting in the terminal, that a shell would read next.
  int leftover() {
    termios now;
    tcgetattr(slave, &now);
    now.c_lflag &= ~tcflag_t(ICANON);  // count an unfinished line too
    now.c_cc[VMIN] = 0;
    now.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &now);
    int n = -1;
    ioctl(slave, FIONREAD, &n);
    return n;
  }

  termios settings() {
    termios now{};
    tcgetattr(slave, &now);
    return now;
  }
};

struct keycase {
  const char *name;
  std::string third;    // the third program answer's line, as typed
  std::string keys;     // typed at the drum question, once the terminal is switched
  std::string echo;     // the key as the program prints it back (before its line feed)
  bool drums;           // drum emulation on
  int signal = 0;       // the signal the program dies by; 0: it converts
  bool ignoreint = false;
};

// Test names, not the bytes of the record, in the test log.
void PrintTo(const keycase &c, std::ostream *os) { *os << c.name; }

const keycase keycases[] = {
    {"y", "0\r", "y", "y", true},
    {"Y", "0\r", "Y", "Y", true},
    {"n", "0\r", "n", "n", false},
    {"Enter", "0\r", "\r", "\r", false},  // 13: no CR-to-LF translation
    {"CursorUp", "0\r", "\x1b[A", std::string(1, '\0'), false},
    {"F5", "0\r", "\x1b[15~", std::string(1, '\0'), false},
    {"LoneEscape", "0\r", "\x1b", "\x1b", false},
    {"KeyAfterRestOfLine", "0 9 yes\r", "n", "n", false},  // " 9 yes" is not the key
    {"KeyAfterLongLine", "0 " + std::string(3000, 'y') + "\r", "n", "n", false},
    {"TypedAhead", "0\ry", "", "y", true},                 // pressed before the question: kept
    {"Utf8", "0\r", "\xc3\xa9", "\xc3", false},            // é reads as its first byte
    {"CtrlC", "0\r", "\x03", "", false, SIGINT},
    {"CtrlBackslash", "0\r", "\x1c", "", false, SIGQUIT},
    {"CtrlCIgnoredThenY", "0\r", "\x03y", "y", true, 0, true},  // an ignored interrupt does nothing
};

class drumkey : public terminal, public ::testing::WithParamInterface<keycase> {};

TEST_P(drumkey, OneKeyTakenAtOnceAndTerminalLeftAsItWas) {
  const keycase &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(c.ignoreint));
  ASSERT_NO_FATAL_FAILURE(answer(c.third));
  ASSERT_TRUE(waitfor(drumprompt)) << out;
  if (!c.keys.empty()) {
    ASSERT_TRUE(waitraw()) << "the program did not wait for the drum key; the terminal showed:\n" << out;
    ASSERT_NO_FATAL_FAILURE(type(c.keys));
  }
  int status = finish();
  ASSERT_NE(status, -1) << "the program did not end; the terminal showed:\n" << out;
  EXPECT_TRUE(sametermios(settings(), before)) << "terminal settings not restored";
  EXPECT_EQ(leftover(), 0) << "bytes of the key left in the terminal";
  if (c.signal != 0) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    EXPECT_EQ(afterprompt(), "");
    EXPECT_EQ(listdir(dir), std::vector<std::string>{"in.ym"});
    return;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // The program's own echo, once; the terminal itself echoed nothing.
  EXPECT_EQ(afterprompt(), c.echo + "\r\n");
  EXPECT_EQ(readfile(dir + "/out.mid"), str(c.drums ? drumfile() : tinyfile()));
}

INSTANTIATE_TEST_SUITE_P(terminal, drumkey, ::testing::ValuesIn(keycases),
                         [](const ::testing::TestParamInfo<keycase> &i) { return i.param.name; });

// Ctrl-Z stops the program with the terminal as it was; continued, it asks
// for the key again.
TEST_F(terminal, SuspendRestoresAndAsksAgain) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(answer("0\r"));
  ASSERT_TRUE(waitfor(drumprompt)) << out;
  ASSERT_TRUE(waitraw());
  ASSERT_NO_FATAL_FAILURE(type("\x1a"));
  int status = 0;
  bool stopped = false;
  for (auto end = clock_::now() + patience; !stopped && clock_::now() < end;) {
    pump(20);
    stopped = waitpid(pid, &status, WNOHANG | WUNTRACED) == pid && WIFSTOPPED(status);
  }
  ASSERT_TRUE(stopped) << "Ctrl-Z did not stop the program";
  EXPECT_TRUE(sametermios(settings(), before)) << "terminal left switched while stopped";
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  ASSERT_TRUE(waitraw()) << "not switched again after it was continued";
  ASSERT_NO_FATAL_FAILURE(type("y"));
  status = finish();
  ASSERT_NE(status, -1) << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(afterprompt(), "y\r\n");
  EXPECT_EQ(readfile(dir + "/out.mid"), str(drumfile()));
}

// A terminal that goes away during the key read ends the input: exit
// status 1 and no output file.
TEST_F(terminal, HangUpEndsTheInput) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(answer("0\r"));
  ASSERT_TRUE(waitfor(drumprompt)) << out;
  ASSERT_TRUE(waitraw());
  close(master);
  master = -1;
  int status = 0;
  for (auto end = clock_::now() + patience; waitpid(pid, &status, WNOHANG) != pid;) {
    ASSERT_LT(clock_::now(), end) << "the program did not end after the hang-up";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_EQ(listdir(dir), std::vector<std::string>{"in.ym"});
}

}  // namespace
