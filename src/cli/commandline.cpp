// The command line: each FILE loaded, read, converted and saved as the
// dialogue does it, with the options of the arguments; a failed file is
// reported on its own line and the others go on.
#include <cerrno>
#include <cstring>
#include <ctime>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"

namespace {

constexpr std::size_t outcap = 3 * answercap;  // the longest path the save takes
char outpath[outcap];

// The progress line: shown for several files when standard error is a
// terminal, redrawn at most every tenth of a second.
bool progress = false;
bool drawn = false;
int columns = 80;
timespec lastdraw;

void clearprogress() {
  if (!drawn) return;
  std::fputs("\r\033[K", stderr);
  drawn = false;
}

void drawprogress(int done, int total, const char *path) {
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
}

// "ymscore: FILE: what went wrong", with the system's reason when there is one.
// what, the path where it happened, what more, and the system's reason.
void failure(const char *input, const char *what, const char *where = nullptr, int error = 0,
             const char *more = nullptr) {
  clearprogress();
  std::fprintf(stderr, "ymscore: %s: %s%s%s%s%s%s%s\n", input, what, where ? " " : "", where ? where : "",
               more ? " " : "", more ? more : "", error ? ": " : "", error ? std::strerror(error) : "");
}

bool sameregular(const struct stat &a, const struct stat &b) {
  return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct run {
  const cliargs *args;
  bool terminalout;   // standard output is a terminal
  bool stdouttaken;   // an earlier file of the run writes standard output
};

// One context for the whole run: its memory grows to the largest file and
// is kept for the next.
ymscore_context *context = nullptr;

// A load or read fault of one FILE, reported.
void readfailure(const char *input, fault f, int error) {
  const bool system = f == fault::cannotopen || f == fault::cannotread;
  failure(input, faultphrase(f), nullptr, system ? error : 0);
}

// One FILE from its name to its saved output; false when it failed.
bool convertone(run &r, const char *input) {
  const cliargs &a = *r.args;
  const bool stdinput = std::strcmp(input, "-") == 0;
  const bool score = a.opt.output == YMSCORE_OUTPUT_MUSICXML;

  // Where it goes.
  const char *out;
  if (a.output != nullptr) {
    out = std::strcmp(a.output, "-") == 0 ? nullptr : a.output;
  } else if (stdinput) {
    out = nullptr;
  } else {
    if (!outputname(input, a.directory, outpath, outcap, score ? ".musicxml" : ".mid")) {
      failure(input, "its output name would be too long");
      return false;
    }
    out = outpath;
  }
  if (out == nullptr) {
    if (r.terminalout) {
      failure(input, score ? "will not write a MusicXML file to a terminal (redirect the output or use -o)"
                           : "will not write a MIDI file to a terminal (redirect the output or use -o)");
      return false;
    }
    if (r.stdouttaken) {
      failure(input, "standard output is already the output of an earlier file");
      return false;
    }
    r.stdouttaken = true;
  } else {
    // One look at the output: only an existing file can be the input.
    struct stat o, i;
    if (stat(out, &o) == 0 && S_ISREG(o.st_mode) &&
        (stdinput ? fstat(STDIN_FILENO, &i) : stat(input, &i)) == 0 && sameregular(o, i)) {
      failure(input, "its output", out, 0, "would replace it");
      return false;
    }
    switch (claim(out, input)) {
      case claimed::fresh: break;
      case claimed::output: failure(input, "its output", out, 0, "is an earlier file's output too"); return false;
      case claimed::input: failure(input, "its output", out, 0, "is an input of this run too"); return false;
    }
  }

  const unsigned char *midi;
  std::size_t length;
  errno = 0;
  fault f = convertfile(context, stdinput ? nullptr : input, &a.opt, &midi, &length);
  if (f == fault::outputlarge && score) {
    failure(input, "the MusicXML file would exceed 67108864 bytes");
    return false;
  }
  if (f != fault::none) {
    readfailure(input, f, errno);
    return false;
  }
  errno = 0;
  f = savefile(out, midi, length);
  if (f != fault::none) {
    const int error = errno;
    failure(input, faultphrase(f), out ? out : "(standard output)", error);
    return false;
  }
  if (a.verbose) {
    clearprogress();
    ymscore_info info;
    info.size = sizeof info;
    ymscore_lastinfo(context, &info);
    std::fprintf(stderr, "%s -> %s: %ld frames, %ld notes\n", input, out ? out : "-", long(info.played),
                 long(info.notes));
  }
  return true;
}

int describe(const cliargs &a, char **argv) {
  bool failed = false, first = true;
  for (int k = 0; k < a.files; ++k) {
    const char *input = argv[a.first + k];
    ymscore_info info;
    info.size = sizeof info;
    errno = 0;
    const fault f = inspectfile(context, std::strcmp(input, "-") == 0 ? nullptr : input, &a.opt, &info);
    if (f != fault::none) {
      readfailure(input, f, errno);
      failed = true;
      continue;
    }
    if (!first) std::putchar('\n');
    first = false;
    printinfo(input, info);
  }
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "ymscore: cannot write the standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return failed ? 1 : 0;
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
  context = ymscore_new();
  if (context == nullptr) {
    std::fprintf(stderr, "ymscore: %s\n", ymscore_message(YMSCORE_NO_MEMORY));
    return 1;
  }
  if (a.info) return describe(a, argv);

  if (a.directory != nullptr) {
    struct stat st;
    const bool found = stat(a.directory, &st) == 0;
    if (!found || !S_ISDIR(st.st_mode)) {
      const int error = found ? ENOTDIR : errno;
      std::fprintf(stderr, "ymscore: %s: cannot write the %s files there: %s\n", a.directory,
                   a.opt.output == YMSCORE_OUTPUT_MUSICXML ? "MusicXML" : "MIDI", std::strerror(error));
      return 1;
    }
  }
  if (a.files > 1) {
    claimsetup(a.files);
    for (int k = 0; k < a.files; ++k)
      if (std::strcmp(argv[a.first + k], "-") != 0) claiminput(argv[a.first + k]);
  }
  progress = a.files > 1 && !a.quiet && !a.verbose && isatty(STDERR_FILENO);
  if (progress) {
    winsize w;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) columns = w.ws_col;
  }
  run r{&a, isatty(STDOUT_FILENO) != 0, false};
  bool failed = false;
  for (int k = 0; k < a.files; ++k) {
    const char *input = argv[a.first + k];
    if (progress) drawprogress(k + 1, a.files, input);
    if (!convertone(r, input)) failed = true;
  }
  clearprogress();
  return failed ? 1 : 0;
}
