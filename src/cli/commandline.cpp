// The command line: each FILE loaded, read, converted and saved as the
// dialogue does it, with the options of the arguments; a failed file is
// reported on its own line and the others go on.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"

namespace {

constexpr std::size_t outcap = 3 * answercap;  // the longest path the save takes

// The progress line: shown for several files when standard error is a
// terminal, with the first file not yet done, redrawn at most every tenth
// of a second.
bool progress = false;
bool drawn = false;
int drawnfile = 0;  // the number it shows
int columns = 80;
timespec lastdraw;

void clearprogress() {
  if (!drawn) return;
  std::fputs("\r\033[K", stderr);
  drawn = false;
}

void drawprogress(int done, int total, const char *path) {
  if (drawn && done == drawnfile) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (drawn && (now.tv_sec - lastdraw.tv_sec) * 1000 + (now.tv_nsec - lastdraw.tv_nsec) / 1000000 < 100) return;
  lastdraw = now;
  char line[512];
  int n = std::snprintf(line, sizeof line, "ymscore: %d/%d %s", done, total, path);
  if (n < 0) return;
  const int room = columns - 1 < int(sizeof line) - 1 ? columns - 1 : int(sizeof line) - 1;
  if (n > room) line[room > 0 ? room : 0] = '\0';
  std::fprintf(stderr, "\r%s\033[K", line);
  drawn = true;
  drawnfile = done;
}

// "ymscore: FILE: what went wrong", with the system's reason when there is one:
// what, the path where it happened, what more, and the system's reason.
std::string failure(const char *input, const char *what, const char *where = nullptr, int error = 0,
                    const char *more = nullptr) {
  std::string line = "ymscore: ";
  line += input;
  line += ": ";
  line += what;
  if (where != nullptr) (line += ' ') += where;
  if (more != nullptr) (line += ' ') += more;
  if (error != 0) (line += ": ") += std::strerror(error);
  return line += '\n';
}

// Standard error's lines of one file, after the progress line is cleared.
void tell(const std::string &lines) {
  if (lines.empty()) return;
  clearprogress();
  std::fputs(lines.c_str(), stderr);
}

bool sameregular(const struct stat &a, const struct stat &b) {
  return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A load or read fault of one FILE, in words.
std::string readfailure(const char *input, fault f, int error) {
  const bool system = f == fault::cannotopen || f == fault::cannotread;
  return failure(input, faultphrase(f), nullptr, system ? error : 0);
}

// Where each FILE goes and what it printed, from its turn to be prepared
// until its lines are given out.
struct filestate {
  std::string out;         // the output's path
  bool tostdout = false;   // the output is standard output instead
  bool toolong = false;    // its output's name would be too long
  bool itself = false;     // its output is the input itself
  bool fresh = false;      // nothing was at its output's path
  bool nomemory = false;   // its output's name could not be kept
  bool failed = false;
  std::string said;        // its lines for standard error
};

// The FILEs of a run converted: the outputs decided in the order of the
// FILEs, the conversions on any thread, the lines given out in order.
struct conversions final : batch {
  const cliargs &a;
  char **files;
  std::vector<filestate> state;
  bool terminalout;          // standard output is a terminal
  bool stdouttaken = false;  // an earlier file of the run writes standard output
  bool failed = false;

  conversions(const cliargs &args, char **argv)
      : a(args), files(argv + args.first), state(std::size_t(args.files)), terminalout(isatty(STDOUT_FILENO) != 0) {}

  void waiting(int k) override {
    if (progress) drawprogress(k + 1, a.files, files[k]);
  }

  // Where it goes, and whether it is the input itself: what depends on
  // this FILE alone. One look at the output: only an existing file can be
  // the input.
  void look(int k) override {
    filestate &s = state[std::size_t(k)];
    const char *input = files[k];
    const bool stdinput = std::strcmp(input, "-") == 0;
    const char *out;
    char path[outcap];
    if (a.output != nullptr) {
      out = std::strcmp(a.output, "-") == 0 ? nullptr : a.output;
    } else if (stdinput) {
      out = nullptr;
    } else {
      if (!outputname(input, a.directory, path, outcap, a.opt.output == YMSCORE_OUTPUT_MUSICXML ? ".musicxml" : ".mid")) {
        s.toolong = true;
        return;
      }
      out = path;
    }
    if (out == nullptr) {
      s.tostdout = true;
      return;
    }
    try {
      s.out = out;
    } catch (const std::bad_alloc &) {
      s.nomemory = true;
      return;
    }
    struct stat o, i;
    const bool there = stat(out, &o) == 0;
    s.fresh = !there && errno == ENOENT;
    s.itself = there && S_ISREG(o.st_mode) &&
               (stdinput ? fstat(STDIN_FILENO, &i) : stat(input, &i)) == 0 && sameregular(o, i);
  }

  // Whether it may: what depends on the earlier FILEs.
  void prepare(int k) override {
    filestate &s = state[std::size_t(k)];
    try {
      check(s, files[k]);
    } catch (const std::bad_alloc &) {
      s.failed = true;
      s.said.clear();  // release says it without a string
    }
  }

  void check(filestate &s, const char *input) {
    const bool score = a.opt.output == YMSCORE_OUTPUT_MUSICXML;
    if (s.nomemory) {
      s.failed = true;
      return;
    }
    if (s.toolong) return refuse(s, failure(input, "its output name would be too long"));
    if (s.tostdout) {
      if (terminalout)
        return refuse(s, failure(input, score ? "will not write a MusicXML file to a terminal (redirect the output or use -o)"
                                             : "will not write a MIDI file to a terminal (redirect the output or use -o)"));
      if (stdouttaken) return refuse(s, failure(input, "standard output is already the output of an earlier file"));
      stdouttaken = true;
      return;
    }
    const char *out = s.out.c_str();
    if (s.itself) return refuse(s, failure(input, "its output", out, 0, "would replace it"));
    switch (claim(out, input)) {
      case claimed::fresh: break;
      case claimed::output: return refuse(s, failure(input, "its output", out, 0, "is an earlier file's output too"));
      case claimed::input: return refuse(s, failure(input, "its output", out, 0, "is an input of this run too"));
    }
  }

  static void refuse(filestate &s, std::string why) {
    s.failed = true;
    s.tostdout = false;
    s.said = std::move(why);
  }

  // From its name to its saved output.
  void work(int k, ymscore_context *z) override {
    filestate &s = state[std::size_t(k)];
    if (s.failed) return;  // refused
    try {
      convert(files[k], s, z);
    } catch (const std::bad_alloc &) {
      s.failed = true;
      s.said.clear();  // release says it without a string
    }
  }

  void convert(const char *input, filestate &s, ymscore_context *z) {
    const char *out = s.tostdout ? nullptr : s.out.c_str();
    const unsigned char *midi;
    std::size_t length;
    errno = 0;
    fault f = convertfile(z, std::strcmp(input, "-") == 0 ? nullptr : input, &a.opt, &midi, &length);
    if (f == fault::outputlarge && a.opt.output == YMSCORE_OUTPUT_MUSICXML) {
      s.failed = true;
      s.said = failure(input, "the MusicXML file would exceed 67108864 bytes");
      return;
    }
    if (f != fault::none) {
      s.failed = true;
      s.said = readfailure(input, f, errno);
      return;
    }
    errno = 0;
    f = savefile(out, midi, length, s.fresh);
    if (f != fault::none) {
      const int error = errno;
      s.failed = true;
      s.said = failure(input, faultphrase(f), out ? out : "(standard output)", error);
      return;
    }
    if (a.verbose) {
      ymscore_info info;
      info.size = sizeof info;
      ymscore_lastinfo(z, &info);
      char counts[64];
      std::snprintf(counts, sizeof counts, ": %ld frames, %ld notes\n", long(info.played), long(info.notes));
      ((s.said = input) += " -> ") += out ? out : "-";
      s.said += counts;
    }
  }

  void release(int k) override {
    filestate &s = state[std::size_t(k)];
    if (s.failed) {
      failed = true;
      if (s.said.empty()) {
        clearprogress();
        std::fprintf(stderr, "ymscore: %s: %s\n", files[k], faultphrase(fault::nomemory));
      }
    }
    tell(s.said);
    s = filestate();
  }
};

// The --info blocks: each FILE read on any thread, its block printed in
// the order of the FILEs. What the block shows is copied out of the
// thread's context before the context reads the thread's next file.
struct description {
  fault f = fault::none;
  int error = 0;
  ymscore_info info;
  std::string name, author, comment;
  std::vector<ymscore_section> sections;
};
// The copy above holds everything the record points at (the drum counts
// after section are numbers).
static_assert(sizeof(ymscore_info) - (offsetof(ymscore_info, cymbals) + sizeof(int32_t)) < alignof(ymscore_info),
              "ymscore_info has a new field: describe keeps a copy of what it points at");

struct descriptions final : batch {
  const cliargs &a;
  char **files;
  std::vector<description> state;
  bool failed = false, first = true;

  descriptions(const cliargs &args, char **argv) : a(args), files(argv + args.first), state(std::size_t(args.files)) {}

  void work(int k, ymscore_context *z) override {
    description &d = state[std::size_t(k)];
    const char *input = files[k];
    d.info.size = sizeof d.info;
    errno = 0;
    d.f = inspectfile(z, std::strcmp(input, "-") == 0 ? nullptr : input, &a.opt, &d.info);
    d.error = errno;
    if (d.f != fault::none) return;
    try {
      if (d.info.name) d.name = d.info.name;
      if (d.info.author) d.author = d.info.author;
      if (d.info.comment) d.comment = d.info.comment;
      if (d.info.section && d.info.sections > 0)
        d.sections.assign(d.info.section, d.info.section + d.info.sections);
    } catch (const std::bad_alloc &) {
      d.f = fault::nomemory;
    }
  }

  void release(int k) override {
    description &d = state[std::size_t(k)];
    const char *input = files[k];
    if (d.f != fault::none) {
      const bool system = d.f == fault::cannotopen || d.f == fault::cannotread;
      std::fprintf(stderr, "ymscore: %s: %s%s%s\n", input, faultphrase(d.f), system ? ": " : "",
                   system ? std::strerror(d.error) : "");
      failed = true;
    } else {
      if (d.info.name) d.info.name = d.name.c_str();
      if (d.info.author) d.info.author = d.author.c_str();
      if (d.info.comment) d.info.comment = d.comment.c_str();
      if (d.info.section && d.info.sections > 0) d.info.section = d.sections.data();
      if (!first) std::putchar('\n');
      first = false;
      printinfo(input, d.info);
    }
    d = description();
  }
};

// The calling thread's context, the first thread's of a batch: its memory
// grows to the largest file it reads and is kept for the next.
ymscore_context *context = nullptr;

// One thread when standard input is read more than once: each reading
// takes what the earlier ones left, in the order of the FILEs.
int threadsfor(const cliargs &a, char **argv) {
  int stdinputs = 0;
  for (int k = 0; k < a.files; ++k) stdinputs += std::strcmp(argv[a.first + k], "-") == 0;
  return stdinputs > 1 ? 1 : threadcount(a.jobs, a.files);
}

int describe(const cliargs &a, char **argv) {
  descriptions d(a, argv);
  runbatch(d, a.files, threadsfor(a, argv), context);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "ymscore: cannot write the standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return d.failed ? 1 : 0;
}

}  // namespace

int commandline(int argc, char **argv) {
  cliargs a;
  switch (parseargs(argc, argv, &a)) {
    case parsed::run: break;
    case parsed::help: printusage(); return std::fflush(stdout) == 0 ? 0 : 1;
    case parsed::version: printversion(); return std::fflush(stdout) == 0 ? 0 : 1;
    case parsed::usage:
      std::fputs("Try 'ymscore --help' for more information.\n", stderr);
      return 2;
  }
  ymscore_free(context);  // an earlier run's, in a process that runs several
  context = ymscore_new();
  if (context == nullptr) {
    std::fprintf(stderr, "ymscore: %s\n", ymscore_message(YMSCORE_NO_MEMORY));
    return 1;
  }
  // The archive reader makes each member's date a local time, and the C
  // library looks at the zone file again for every one while TZ is unset,
  // under a lock that all threads share; named, the zone is read once. The
  // date is shown nowhere.
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  try {
    if (a.info) return describe(a, argv);

    if (a.directory != nullptr) {
      struct stat st;
      const bool found = stat(a.directory, &st) == 0;
      if (!found || !S_ISDIR(st.st_mode)) {
        const int error = found ? ENOTDIR : errno;
        std::fprintf(stderr, "ymscore: %s: cannot write the %s files there: %s\n", a.directory,
                     a.opt.output == YMSCORE_OUTPUT_MUSICXML ? "MusicXML" : "MIDI",
                     std::strerror(error));
        return 1;
      }
    }
    claimsetup(a.files);
    if (a.files > 1) {
      for (int k = 0; k < a.files; ++k)
        if (std::strcmp(argv[a.first + k], "-") != 0) claiminput(argv[a.first + k]);
    }
    progress = a.files > 1 && !a.quiet && !a.verbose && isatty(STDERR_FILENO);
    if (progress) {
      winsize w;
      if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) columns = w.ws_col;
    }
    conversions c(a, argv);
    runbatch(c, a.files, threadsfor(a, argv), context);
    clearprogress();
    return c.failed ? 1 : 0;
  } catch (const std::bad_alloc &) {
    // Before any thread is started, or on the calling thread between files.
    clearprogress();
    std::fprintf(stderr, "ymscore: %s\n", ymscore_message(YMSCORE_NO_MEMORY));
    return 1;
  }
}
