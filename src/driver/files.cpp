// Whole-file load and save. The load reads the input once into memory kept
// from one file to the next; the save writes the finished file so that the output path only ever holds the
// earlier file or the complete new one.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "program.h"

namespace {

// Up to capacity bytes of fd into buffer; the count, or -1 on a read error.
int64_t readall(int fd, unsigned char *buffer, int64_t capacity) {
  int64_t got = 0;
  while (got < capacity) {
    ssize_t n = read(fd, buffer + got, std::size_t(capacity - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += n;
  }
  return got;
}

// Room for count bytes in in; false when there is no memory for them.
bool reserve(filebytes &in, std::size_t count) {
  if (count <= in.cap) return true;
  void *p = std::realloc(in.data, count);
  if (p == nullptr) return false;
  in.data = static_cast<unsigned char *>(p);
  in.cap = count;
  return true;
}

// The whole of fd, one byte beyond the library's limit at most: a longer
// file is refused by the library rather than converted from a part of it.
// A regular file is read into room for its size; anything else into room
// that grows as it fills.
fault loadfd(int fd, filebytes &in) {
  constexpr int64_t most = int64_t(YMSCORE_INPUT_LIMIT) + 1;
  struct stat st;
  int64_t want = 65536;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) want = st.st_size < most ? int64_t(st.st_size) + 1 : most;
  in.size = 0;
  for (;;) {
    if (!reserve(in, std::size_t(want))) return fault::nomemory;
    int64_t got = readall(fd, in.data + in.size, want - int64_t(in.size));
    if (got < 0) return fault::cannotread;  // a folder, a read error
    in.size += std::size_t(got);
    if (int64_t(in.size) < want || want == most) return fault::none;
    want = want * 2 < most ? want * 2 : most;
  }
}

}  // namespace

fault loadfile(const char *path, filebytes &in) {
  if (path == nullptr) return loadfd(STDIN_FILENO, in);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fault::cannotopen;
  fault f = loadfd(fd, in);
  close(fd);
  return f;
}

fault fromlibrary(ymscore_fault f) {
  switch (f) {
    case YMSCORE_OK: return fault::none;
    case YMSCORE_TOO_LARGE: return fault::toolarge;
    case YMSCORE_UNPACKS_LARGE: return fault::unpackslarge;
    case YMSCORE_DAMAGED_ARCHIVE: return fault::damagedarchive;
    case YMSCORE_DAMAGED_YM: return fault::damagedym;
    case YMSCORE_NO_DUMP: return fault::nodump;
    case YMSCORE_YM4: return fault::ym4;
    case YMSCORE_TOO_LONG: return fault::toolong;
    case YMSCORE_OUTPUT_LARGE: return fault::outputlarge;
    case YMSCORE_NO_MEMORY: return fault::nomemory;
    case YMSCORE_BAD_ARGUMENT: break;
    case YMSCORE_NOT_YM:
    case YMSCORE_NOT_YM_ZIP:
    case YMSCORE_NOT_YM_GZIP:
    case YMSCORE_NOT_YM_7Z:
    case YMSCORE_NOT_YM_RAR:
    case YMSCORE_NOT_YM_TAR:
    case YMSCORE_NOT_YM_BZIP2:
    case YMSCORE_NOT_YM_XZ:
    case YMSCORE_NOT_YM_MIDI:
    case YMSCORE_HOLDS_NOT_YM:
    case YMSCORE_HOLDS_ZIP:
    case YMSCORE_HOLDS_GZIP:
    case YMSCORE_HOLDS_7Z:
    case YMSCORE_HOLDS_RAR:
    case YMSCORE_HOLDS_TAR:
    case YMSCORE_HOLDS_BZIP2:
    case YMSCORE_HOLDS_XZ:
    case YMSCORE_HOLDS_MIDI: return fault(int(fault::notym) + (f - YMSCORE_NOT_YM));
  }
  return fault::badargument;
}

namespace {

// Each thread converts one file at a time, and keeps the room of its
// largest for the next.
thread_local filebytes input;

}  // namespace

fault inspectfile(ymscore_context *z, const char *path, const ymscore_options *opt, ymscore_info *info) {
  fault f = loadfile(path, input);
  if (f != fault::none) return f;
  return fromlibrary(ymscore_inspect(z, input.data, input.size, opt, info));
}

fault convertfile(ymscore_context *z, const char *path, const ymscore_options *opt, const unsigned char **midi,
                  std::size_t *size) {
  fault f = loadfile(path, input);
  if (f != fault::none) return f;
  return fromlibrary(ymscore_convert(z, input.data, input.size, opt, midi, size));
}

namespace {

constexpr std::size_t pathcap = 3 * answercap;

// Follows symbolic links so that the file a link points at is replaced and
// the link stays. Leaves the path as given when it is not a link. *found
// tells whether the file at the end is there, and *st is what it is.
bool resolve(const char *path, char *out, bool *found, struct stat *st) {
  if (std::strlen(path) >= pathcap) return false;
  std::strcpy(out, path);
  *found = false;
  for (int hops = 0; hops < 40; ++hops) {
    if (lstat(out, st) != 0) return true;
    if (!S_ISLNK(st->st_mode)) return *found = true;
    char target[pathcap];
    ssize_t n = readlink(out, target, sizeof target - 1);
    if (n < 0) return true;
    target[n] = '\0';
    if (target[0] == '/') {
      std::strcpy(out, target);
    } else {
      const char *slash = std::strrchr(out, '/');
      std::size_t dir = slash ? std::size_t(slash - out) + 1 : 0;
      if (dir + std::size_t(n) >= pathcap) return false;
      std::memcpy(out + dir, target, std::size_t(n) + 1);
    }
  }
  return true;  // a loop of links: the open reports it
}

// The mask is read once, before any thread of the program is started: it
// can only be read by setting it, and a mask of 0 must not be seen by
// another thread's open.
const mode_t createmask = [] {
  mode_t m = umask(0);
  umask(m);
  return m;
}();

// The saves between their temporary file and its rename or removal, on
// any thread, and whether another may start.
std::mutex savelock;
std::condition_variable savedone;
int saving = 0;
std::atomic<bool> nomoresaves{false};  // read without the lock by a save of a new file

// False when no save may start; endsave() follows either way.
bool startsave() {
  std::lock_guard<std::mutex> hold(savelock);
  ++saving;
  return !nomoresaves;
}

void endsave() {
  std::lock_guard<std::mutex> hold(savelock);
  if (--saving == 0) savedone.notify_all();
}

bool writeall(int fd, const unsigned char *data, std::size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= std::size_t(n);
  }
  return true;
}

// A device, a FIFO or another file that is not a regular one is written
// where it stands.
fault saveinplace(int dirfd, const char *base, const unsigned char *data, std::size_t length) {
  int fd = openat(dirfd, base, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  close(dirfd);
  if (fd < 0) return fault::saveopen;
  bool ok = writeall(fd, data, std::size_t(length));
  if (close(fd) != 0) ok = false;
  return ok ? fault::none : fault::savewrite;
}

// A new file with a name of its own in the folder, readable and writable
// by us alone until it is complete.
int createtemp(int dirfd, char *name) {
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  static const uint64_t pid = uint64_t(getpid());
  // The address of a local tells the threads of one process apart.
  uint64_t seed = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 20) ^ (pid << 40) ^
                  uint64_t(reinterpret_cast<uintptr_t>(&now));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::strcpy(name, ".ymscore-");
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      name[9 + i] = digits[(seed >> 33) % 36];
    }
    name[15] = '\0';
    int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A new file saved as an unnamed one in its folder and given its name once
// complete: nothing of it is left under any name if the process ends
// before. False where the folder has no unnamed files or the name can't be
// given this way (the named way follows); *f is then not set.
bool savenew(const char *dir, const char *target, const unsigned char *data, std::size_t length, fault *f) {
#ifdef O_TMPFILE
  if (nomoresaves.load(std::memory_order_relaxed)) return false;
  int fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (!writeall(fd, data, length)) {
    close(fd);
    *f = fault::savewrite;
    return true;
  }
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  bool ok = linkat(AT_FDCWD, self, AT_FDCWD, target, AT_SYMLINK_FOLLOW) == 0;
  if (!ok && errno == ENOENT) ok = linkat(fd, "", AT_FDCWD, target, AT_EMPTY_PATH) == 0;  // no /proc
  if (close(fd) != 0 && ok) {
    // The name is there, but the file may not be whole.
    unlink(target);
    *f = fault::savewrite;
    return true;
  }
  if (!ok) return false;
  *f = fault::none;
  return true;
#else
  (void)dir, (void)target, (void)data, (void)length, (void)f;
  return false;
#endif
}

// The folder of path: what comes before its last slash, "/" or ".".
void folderof(const char *path, char *folder) {
  const char *cut = std::strrchr(path, '/');
  if (cut == nullptr) {
    std::strcpy(folder, ".");
  } else if (cut == path) {
    std::strcpy(folder, "/");
  } else {
    std::memcpy(folder, path, std::size_t(cut - path));
    folder[cut - path] = '\0';
  }
}

}  // namespace

fault savefile(const char *path, const unsigned char *data, std::size_t length, bool fresh) {
  if (path == nullptr) return writeall(STDOUT_FILENO, data, std::size_t(length)) ? fault::none : fault::savewrite;
  if (fresh && std::strlen(path) < pathcap) {
    // Named as given, where nothing is there yet (a link there included).
    const char *cut = std::strrchr(path, '/');
    if ((cut != nullptr ? cut[1] : path[0]) != '\0') {
      char folder[pathcap];
      folderof(path, folder);
      fault f;
      if (savenew(folder, path, data, length, &f)) return f;
    }
  }
  char target[pathcap];
  bool exists;
  struct stat st;
  if (!resolve(path, target, &exists, &st)) return fault::saveopen;

  if (!exists) {
    const char *cut = std::strrchr(target, '/');
    if ((cut != nullptr ? cut[1] : target[0]) != '\0') {
      char folder[pathcap];
      folderof(target, folder);
      fault f;
      if (savenew(folder, target, data, length, &f)) return f;
    }
  }

  // Work relative to the target's folder, so that a long path stays usable.
  char *slash = std::strrchr(target, '/');
  const char *base = target;
  const char *dir = ".";
  if (slash != nullptr) {
    *slash = '\0';
    dir = slash == target ? "/" : target;
    base = slash + 1;
  }
#ifdef O_PATH
  int dirfd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);  // a folder we may not list is fine
#else
  int dirfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (dirfd < 0) return fault::saveopen;
  if (*base == '\0') {
    close(dirfd);
    return fault::saveopen;
  }

  // Looked at again where it was not there: it may be now.
  if (!exists) exists = fstatat(dirfd, base, &st, 0) == 0;
  if (exists && !S_ISREG(st.st_mode)) return saveinplace(dirfd, base, data, length);

  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode = 0666 & ~createmask;
  }

  // Keep an interrupt from stranding the temporary file: held signals are
  // delivered once it is renamed or removed.
  sigset_t hold, before;
  sigemptyset(&hold);
  sigaddset(&hold, SIGINT);
  sigaddset(&hold, SIGTERM);
  sigaddset(&hold, SIGHUP);
  sigaddset(&hold, SIGQUIT);
  sigprocmask(SIG_BLOCK, &hold, &before);

  // The new bytes go to a fresh file beside the target and replace it by a
  // rename, only once all of them are written and closed.
  char temp[16];
  int fd = startsave() ? createtemp(dirfd, temp) : -1;
  if (fd < 0) {
    close(dirfd);
    endsave();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return fault::saveopen;
  }
  bool ok = fchmod(fd, mode) == 0 && writeall(fd, data, std::size_t(length));
  if (close(fd) != 0) ok = false;
  if (ok) ok = renameat(dirfd, temp, dirfd, base) == 0;
  if (!ok) unlinkat(dirfd, temp, 0);
  close(dirfd);
  endsave();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return ok ? fault::none : fault::savewrite;
}

void stopsaves() {
  std::unique_lock<std::mutex> hold(savelock);
  nomoresaves = true;
  savedone.wait(hold, [] { return saving == 0; });
}
