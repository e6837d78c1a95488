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
// the names of files FILEs.
enum class claimed { fresh, output, input };
void claimsetup(int files);
void claiminput(const char *path);
claimed claim(const char *path, const char *input);

// The --info block of one read dump, on standard output (src/cli/info.cpp).
void printinfo(const char *path, const ymscore_info &info);
