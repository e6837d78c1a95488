// Several FILEs at once: a pool of threads, each converting with a context
// of its own, and the calling thread giving out what each file printed in
// the order of the FILEs.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include "cli.h"

int threadcount(int jobs, int files) {
  int n = jobs;
  if (n <= 0) {
    // The cores this process may run on, by its affinity mask.
    cpu_set_t set;
    CPU_ZERO(&set);
    n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (n <= 0) n = int(std::thread::hardware_concurrency());
    if (n > defaultjobcap) n = defaultjobcap;
  }
  if (n > files) n = files;
  return n < 1 ? 1 : n;
}

namespace {

// What the threads share, under one lock.
struct pool {
  std::mutex lock;
  std::condition_variable finished;  // the calling thread waits for files to prepare or give out
  std::condition_variable room;      // the threads wait for files to take
  int count = 0;
  int window = 0;    // files taken beyond the oldest not yet given out
  int batch = 0;     // files done in a row that wake the calling thread
  int next = 0;      // the next file to take
  int ready = 0;     // the files before it are all done
  int released = 0;  // files given out
  int looking = 0;   // the next file to look at
  int prepared = 0;  // files prepared; the calling thread waits for this one to be looked at
  std::vector<char> looked;
  std::vector<char> done;
};

// Looks at the next few files not yet taken to look at; false when none is
// left. Wakes the calling thread when one of them is the file it waits for.
bool lookstep(pool &p, batch &b) {
  constexpr int step = 8;
  int from, to;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    from = p.looking;
    if (from >= p.count) return false;
    to = p.count - from > step ? from + step : p.count;
    p.looking = to;
  }
  for (int k = from; k < to; ++k) b.look(k);
  std::lock_guard<std::mutex> hold(p.lock);
  for (int k = from; k < to; ++k) p.looked[std::size_t(k)] = 1;
  if (p.prepared >= from && p.prepared < to) p.finished.notify_one();
  return true;
}

// Each thread converts the files prepared, one at a time, and while none
// is ready looks at files with the others. The calling thread is woken for
// a run of files done in a row, for the last file, or when a thread waits
// for the window to move; else it looks every tenth of a second. A file at
// a time would wake it for nearly every file, taking a core from the
// threads each time.
void worker(pool &p, batch &b, ymscore_context *z) {
  for (;;) {
    int k;
    {
      std::unique_lock<std::mutex> hold(p.lock);
      if (p.next < p.count && p.next >= p.released + p.window && p.ready > p.released) p.finished.notify_one();
      auto takes = [&] { return p.next >= p.count || (p.next < p.released + p.window && p.next < p.prepared); };
      if (!takes() && p.looking < p.count) {
        hold.unlock();
        lookstep(p, b);
        continue;
      }
      p.room.wait(hold, takes);
      if (p.next >= p.count) return;
      k = p.next++;
    }
    b.work(k, z);
    std::lock_guard<std::mutex> hold(p.lock);
    p.done[std::size_t(k)] = 1;
    if (k != p.ready) continue;
    while (p.ready < p.count && p.done[std::size_t(p.ready)] != 0) ++p.ready;
    if (p.ready == p.count || p.ready - p.released >= p.batch) p.finished.notify_one();
  }
}

// On the calling thread: every file prepared in order, each as soon as it
// has been looked at, the threads told of each run of files prepared. While
// the next file is still being looked at, the calling thread looks at
// others itself.
void prepareall(pool &p, batch &b) {
  for (int k = 0; k < p.count;) {
    int upto;
    {
      std::unique_lock<std::mutex> hold(p.lock);
      const bool more = k > p.prepared;
      p.prepared = k;
      if (more) p.room.notify_all();
      if (p.looked[std::size_t(k)] == 0) {
        if (p.looking < p.count) {
          hold.unlock();
          lookstep(p, b);
          continue;
        }
        p.finished.wait(hold, [&] { return p.looked[std::size_t(k)] != 0; });
      }
      upto = k;
      while (upto < p.count && p.looked[std::size_t(upto)] != 0) ++upto;
    }
    for (; k < upto; ++k) b.prepare(k);
  }
  {
    std::lock_guard<std::mutex> hold(p.lock);
    p.prepared = p.count;
  }
  p.room.notify_all();
}

// The signals that end a run, where they are not ignored. A thread holds
// them only while it saves (see savefile), which is not enough with
// several threads: another one would take the signal and end the process
// while the first is between its temporary file and the rename. So every
// thread of a batch holds them throughout, and the calling thread looks for
// one every tenth of a second; when one has come, it waits for the saves
// under way, lets no other start, and lets the signal through. A thread
// converting, or reading a terminal, ends with the process.
sigset_t endingsignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&set, sig);
  }
  return set;
}

// The first of set that is pending, or 0.
int pendingof(const sigset_t &set) {
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    if (sigismember(&set, sig) == 1 && sigismember(&pending, sig) == 1) return sig;
  return 0;
}

void serial(batch &b, int count, ymscore_context *z) {
  for (int k = 0; k < count; ++k) {
    b.waiting(k);
    b.look(k);
    b.prepare(k);
    b.work(k, z);
    b.release(k);
  }
}

}  // namespace

void runbatch(batch &b, int count, int threads, ymscore_context *z) {
  if (threads <= 1 || count <= 1) {
    serial(b, count, z);
    return;
  }
  pool p;
  std::vector<std::thread> running;
  std::vector<ymscore_context *> contexts;
  try {
    p.done.assign(std::size_t(count), 0);
    p.looked.assign(std::size_t(count), 0);
    running.reserve(std::size_t(threads));
    contexts.reserve(std::size_t(threads));
  } catch (const std::bad_alloc &) {
    serial(b, count, z);
    return;
  }
  p.count = count;
  // Enough files ahead that a long one does not hold the others up, few
  // enough that what waits to be given out stays small.
  p.window = 64 * threads;
  p.batch = 4 * threads;

  // The first thread has the caller's context; one that can't have its own
  // stays out. The threads start with the ending signals held.
  const sigset_t ending = endingsignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  for (int t = 0; t < threads; ++t) {
    ymscore_context *own = t == 0 ? z : ymscore_new();
    if (own == nullptr) continue;
    try {
      running.emplace_back(worker, std::ref(p), std::ref(b), own);
    } catch (const std::system_error &) {
      if (own != z) ymscore_free(own);
      break;
    }
    if (own != z) contexts.push_back(own);
  }
  if (running.empty()) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    serial(b, count, z);
    return;
  }

  // The files are looked at on all the threads, and what depends on the
  // earlier files is decided here in their order, each file as soon as it
  // has been looked at: the first conversions start while the last files
  // are looked at.
  prepareall(p, b);

  int signal = 0;
  for (int k = 0; k < count && signal == 0;) {
    const int first = k;
    b.waiting(k);
    int upto;
    {
      // Told again every tenth of a second that k is still awaited.
      std::unique_lock<std::mutex> hold(p.lock);
      while (!p.finished.wait_for(hold, std::chrono::milliseconds(100), [&] { return p.ready > k; })) {
        hold.unlock();
        if ((signal = pendingof(ending)) != 0) break;
        b.waiting(k);
        hold.lock();
      }
      if (signal != 0) break;
      upto = p.ready;
    }
    for (; k < upto; ++k) {
      if (k != first) b.waiting(k);
      b.release(k);
    }
    {
      std::lock_guard<std::mutex> hold(p.lock);
      p.released = upto;
    }
    p.room.notify_all();
    signal = pendingof(ending);
  }
  if (signal != 0) {
    // Every file saved is complete and no temporary file is left: the
    // signal ends the process as it would have ended one thread.
    stopsaves();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
  }
  for (std::thread &t : running) t.join();
  for (ymscore_context *c : contexts) ymscore_free(c);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
