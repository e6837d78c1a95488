// The command line's own steps: the arguments read into one record, the
// output names, the --info block, the usage text.
#pragma once

#include <cstddef>

#include "../driver/program.h"

// What the arguments ask for. The conversion itself reads only opt.
struct cliargs {
  ymscore_options opt;
  const char *output = nullptr;     // -o PATH; "-" is standard output
  const char *directory = nullptr;  // -d DIR
  bool info = false;                // --info: describe, convert nothing
  bool verbose = false;             // -v: a line per converted file
  bool quiet = false;               // -q: no progress line
  int32_t jobs = 0;                 // -j N: files converted at once; 0: one per core
  int first = 0;                    // argv index of the first FILE
  int files = 0;                    // number of FILEs
};

enum class parsed { run, help, version, usage };

// Reads the options into *args (src/cli/args.cpp). On a usage error the
// reason is already on standard error, without the hint.
parsed parseargs(int argc, char **argv, cliargs *args);

// The usage and the version, on standard output (src/cli/usage.cpp).
void printusage();
void printversion();

// The output path of input (src/cli/naming.cpp): input's last path
// component with its extension replaced by extension (".mid",
// ".musicxml"), in directory when it is not null, beside the input
// otherwise. False when it would not fit in capacity bytes.
bool outputname(const char *input, const char *directory, char *out, std::size_t capacity,
                const char *extension = ".mid");

// The names of a run: each FILE, then each output as it is given out.
// An output is refused when an earlier file has it as its output, or when
// it is one of the FILEs (paths compared as written, with doubled slashes
// and "./" taken out), other than input itself. claimsetup makes room for
// the names of files FILEs (none for one FILE: nothing is compared).
enum class claimed { fresh, output, input };
void claimsetup(int files);
void claiminput(const char *path);
claimed claim(const char *path, const char *input);

// The --info block of one read dump, on standard output (src/cli/info.cpp).
void printinfo(const char *path, const ymscore_info &info);

// Several FILEs at once (src/cli/batch.cpp). The threads of a run: jobs
// when it is given, else the cores this process may run on (at most
// defaultjobcap), never more than the files and at least one.
constexpr int defaultjobcap = 64;
constexpr int jobcap = 1024;  // the most -j takes
int threadcount(int jobs, int files);

// The steps of a batch of files numbered 0 to count - 1. look(k) runs on
// any thread before prepare(k) and sees file k alone. prepare and release
// run on the calling thread in the order of the files, prepare(k) before
// work(k) and release(k) after it; work runs on any thread with that
// thread's own context. waiting(k) runs on the calling thread when it
// turns to k and again every tenth of a second while k is not done. None
// of them throws.
struct batch {
  virtual void look(int) {}
  virtual void prepare(int) {}
  virtual void work(int k, ymscore_context *z) = 0;
  virtual void release(int k) = 0;
  virtual void waiting(int) {}

 protected:
  ~batch() = default;
};

// Runs the batch on threads threads, the first with context z and each
// other with a new one of its own (freed at the end). With one thread the
// steps of each file run in turn on the calling thread, one file after the
// other; with more, the steps of different files overlap (a file may be
// looked at while earlier ones are converted and saved), and at most a
// window of files is done ahead of the oldest not yet released.
void runbatch(batch &b, int count, int threads, ymscore_context *z);
