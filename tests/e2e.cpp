/*
 * Starts the converter as a child process with pipes on its standard streams, and gives tests the
 * files and folders to run it in. One poll loop feeds the input and drains the outputs together
 * under a single deadline, then the child is reaped and its end turned into a status. Scratch
 * folders are recorded as they are made, so that an exit handler can remove them after a run in
 * which no test failed.
 */
#include "e2e.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

runresult runymscore(const std::string &input, const std::string &cwd, int timeout) {
  return runargs({}, input, cwd, nullptr, timeout);
}

runresult runargs(const std::vector<std::string> &args, const std::string &input, const std::string &cwd,
                  std::string *err, int timeout) {
  // A child may exit before it has read all its input; the write then fails with EPIPE instead of
  // a signal ending the test process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>("ymscore"));
  // These pointers borrow from args, which outlives the call; the list is complete before the
  // fork, so the child only has to use it.
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  // Without err, standard error is left as it is: a sanitizer's report
  // shows in the test's own output.
  int in[2], out[2], errp[2] = {-1, -1};
  if (pipe(in) != 0 || pipe(out) != 0 || (err != nullptr && pipe(errp) != 0)) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (err != nullptr) {
      dup2(errp[1], 2);
      close(errp[0]); close(errp[1]);
    }
    // The child's own copy of in[1] has to go too, or its standard input would never reach end of
    // file.
    close(in[0]); close(in[1]); close(out[0]); close(out[1]);
    // _exit skips the exit handlers and buffered output copied from the parent. A status of 126
    // means the folder could not be entered, 127 that the program could not be started.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(YMSCORE_EXE, argv.data());
    _exit(127);
  }
  // With the parent's copies of the child's ends closed, a read returns 0 once the last writer is
  // gone, which is what ends the loop below.
  close(in[0]);
  close(out[1]);
  if (err != nullptr) close(errp[1]);
  // A blocking write of a large input could wait on a child that is itself waiting for its full
  // output pipe to be drained.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  if (input.empty()) { close(in[1]); in[1] = -1; }
  runresult r;
  std::string errtext;
  int outfd = out[0], errfd = errp[0];
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  // Ends when both outputs are closed, whether or not all the input was taken; without err, errfd
  // is -1 from the start.
  while (outfd >= 0 || errfd >= 0) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond difference may be negative and still sums correctly: from 10.9 s to 12.1 s is
    // 2000 - 800 = 1200 ms, leaving 28,800 of a 30 s timeout.
    long left = timeout * 1000L - ((now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L);
    if (left <= 0) { kill(pid, SIGKILL); break; }
    // poll skips negative descriptors and reports no events for them, so a closed stream needs no
    // special case.
    pollfd fds[3] = {{outfd, POLLIN, 0}, {errfd, POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (poll(fds, 3, int(left)) < 0 && errno != EINTR) break;
    char buf[65536];
    if (fds[0].revents) {
      ssize_t n = read(outfd, buf, sizeof buf);
      if (n > 0) r.out.append(buf, std::size_t(n));
      else { close(outfd); outfd = -1; }
    }
    if (fds[1].revents) {
      ssize_t n = read(errfd, buf, sizeof buf);
      if (n > 0) errtext.append(buf, std::size_t(n));
      else { close(errfd); errfd = -1; }
    }
    if (in[1] >= 0 && fds[2].revents) {
      // An event without POLLOUT means the reading end is gone, and counts as a failed write: the
      // rest of the input is dropped.
      ssize_t n = (fds[2].revents & POLLOUT) ? write(in[1], input.data() + sent, input.size() - sent) : -1;
      if (n > 0) sent += std::size_t(n);
      if (n < 0 || sent == input.size()) { close(in[1]); in[1] = -1; }
    }
  }
  if (in[1] >= 0) close(in[1]);
  if (outfd >= 0) close(outfd);
  if (errfd >= 0) close(errfd);
  int status;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  if (err) *err = errtext;
  return r;
}

namespace {

// The scratch folders this process made: removed when it ends if every test
// passed, kept to be looked at if one failed.
std::vector<std::string> &scratchmade() {
  static std::vector<std::string> made;
  return made;
}
pid_t scratchowner = 0;

void tidyscratch() {
  // A forked child inherits this handler and the list; the pid check keeps it from deleting
  // folders its parent still uses.
  if (getpid() != scratchowner || ::testing::UnitTest::GetInstance()->Failed()) return;
  for (const std::string &d : scratchmade()) {
    // Folders a test made read-only are opened up first.
    std::error_code ec;
    // Each folder gets its permissions before the increment that descends into it.
    for (auto it = std::filesystem::recursive_directory_iterator(d, ec); !ec && it != std::filesystem::end(it);
         it.increment(ec))
      if (it->is_directory(ec)) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                              std::filesystem::perm_options::add, ec);
    std::filesystem::permissions(d, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(d, ec);
  }
}

}  // namespace

std::string scratchdir() {
  std::string base = std::string(YMSCORE_SCRATCH);
  mkdir(base.c_str(), 0777);
  std::string templ = base + "/runXXXXXX";
  // mkdtemp replaces the X's in place, so templ then holds the real name. The mkdir result is not
  // checked because the base usually exists already; a base that can't be used shows up here.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
  if (scratchowner == 0) {
    scratchmade();  // made before the handler is registered, so destroyed after it runs
    scratchowner = getpid();
    std::atexit(tidyscratch);
  }
  scratchmade().push_back(templ);
  return templ;
}

// A file that can't be opened reads as an empty string.
std::string readfile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writefile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string &path) {
  // lstat doesn't follow links, so a dangling symbolic link counts as existing.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listdir(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  // readdir gives names in no set order; sorting lets tests compare whole lists. A folder that
  // can't be opened gives an empty one.
  std::sort(names.begin(), names.end());
  return names;
}

std::string answers(const std::string &in, const std::string &out, const std::string &p1, const std::string &p2,
                    const std::string &p3, const std::string &key) {
  return in + "\n" + out + "\n" + p1 + "\n" + p2 + "\n" + p3 + "\n" + key + "\n";
}
