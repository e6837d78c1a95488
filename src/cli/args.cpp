// The options of the command line, read with getopt_long into one record.
// An option given twice takes its last value.
#include <cstring>

#include <getopt.h>

#include "cli.h"

namespace {

// Turns argv into one cliargs record, or into a message on standard error and parsed::usage.
// parseargs loops over getopt_long with the two option tables and hands numbers and voice letters
// to small strict readers, which write their result only when the whole text is valid. Settings
// that --classic also decides wait in locals with a given flag, so the order of the options does
// not matter; they are resolved after the loop, then checked for conflicts. The codes here start
// at 256, above every character, so an option without a short letter can't be mistaken for one.
enum : int {
  optdrums = 256,
  opttempo,
  optnorelease,
  optclassic,
  optnotes,
  optloops,
  optvoices,
  optinfo,
  optbeat,
  optmeter,
  optformat,
  optbare,
};

// getopt_long returns the fourth field, as the third is null. An optional argument is taken only
// after '=': in "--drums noise" the word noise is a FILE. The row of nulls ends the table, for
// getopt_long and for the search in badoption.
const option longoptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"directory", required_argument, nullptr, 'd'},
    {"jobs", required_argument, nullptr, 'j'},
    {"programs", required_argument, nullptr, 'p'},
    {"drums", optional_argument, nullptr, optdrums},
    {"tempo", required_argument, nullptr, opttempo},
    {"no-release", no_argument, nullptr, optnorelease},
    {"classic", no_argument, nullptr, optclassic},
    {"notes", required_argument, nullptr, optnotes},
    {"loops", required_argument, nullptr, optloops},
    {"voices", required_argument, nullptr, optvoices},
    {"info", no_argument, nullptr, optinfo},
    {"beat", required_argument, nullptr, optbeat},
    {"meter", required_argument, nullptr, optmeter},
    {"format", required_argument, nullptr, optformat},
    {"bare", no_argument, nullptr, optbare},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' has getopt_long return ':' for a missing argument and
// print nothing itself: every message here starts with "ymscore:".
const char shortoptions[] = ":o:d:j:p:vqhV";

// Returns parsed::usage so that a caller can report and leave in one statement. The long name is
// shown even for a short option: "-j 0" is reported under --jobs.
parsed invalid(const char *value, const char *name, const char *expected) {
  std::fprintf(stderr, "ymscore: invalid argument '%s' for '--%s' (%s)\n", value, name, expected);
  return parsed::usage;
}

// A decimal number from 0 to 127 at *s, which moves past its digits.
bool program(const char **s, int32_t *value) {
  const char *p = *s;
  int32_t v = 0;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // Tested after each digit, so v never passes 1279 (127 * 10 + 9) and can't overflow however
    // long the text is. "128" goes 1, 12, 128 and fails; leading zeros are accepted.
    if (v > 127) return false;
  }
  *s = p;
  *value = v;
  return true;
}

// One number for all three channels, or three separated by commas.
bool programs(const char *text, int32_t out[3]) {
  const char *p = text;
  int32_t v[3];
  if (!program(&p, &v[0])) return false;
  if (*p == '\0') {
    out[0] = out[1] = out[2] = v[0];
    return true;
  }
  // For "1,2" the third number finds the terminator where a comma is due, and the || stops before
  // program could read past it.
  for (int k = 1; k < 3; ++k)
    if (*p++ != ',' || !program(&p, &v[k])) return false;
  if (*p != '\0') return false;
  for (int k = 0; k < 3; ++k) out[k] = v[k];
  return true;
}

// A decimal number from 1 to 2,147,483,647.
bool loopcount(const char *text, int32_t *out) {
  // 64 bits, since one more digit on 2147483647 no longer fits in 32 before the test refuses it.
  int64_t v = 0;
  const char *p = text;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    if (v > INT32_MAX) return false;
  }
  // Refuses trailing text such as "3x", and zero, which the digit loop lets through.
  if (*p != '\0' || v < 1) return false;
  *out = int32_t(v);
  return true;
}

// A decimal number from 1 to top.
bool wholenumber(const char *text, int32_t top, int32_t *out) {
  int64_t v = 0;
  const char *p = text;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // With a top of 255, "256" goes 2, 25, 256 and stops here, before v can grow further.
    if (v > top) return false;
  }
  if (*p != '\0' || v < 1) return false;
  *out = int32_t(v);
  return true;
}

// Letters A, B and C in any order and either case.
bool voicelist(const char *text, uint32_t *out) {
  // Bit 0 is A, bit 1 is B and bit 2 is C: "ca" gives 4 | 1 = 5. A repeated letter sets the same
  // bit again.
  unsigned v = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'C') v |= 1u << (*p - 'A');
    else if (*p >= 'a' && *p <= 'c') v |= 1u << (*p - 'a');
    else return false;
  }
  // Only an empty text gets here with no bit set.
  if (v == 0) return false;
  *out = v;
  return true;
}

// The option that getopt_long did not accept, as it was written: a long
// option by its name (an unknown one, an abbreviation of several, or one
// given an argument it does not take), a short one by its letter.
parsed badoption(char **argv, bool missing) {
  const char *arg = optind > 0 ? argv[optind - 1] : "";
  if (std::strncmp(arg, "--", 2) != 0) {
    std::fprintf(stderr, missing ? "ymscore: option '-%c' needs an argument\n" : "ymscore: unrecognized option '-%c'\n",
                 optopt);
    return parsed::usage;
  }
  const char *name = arg + 2;
  const char *eq = std::strchr(name, '=');
  // The name ends at '=', so "--quiet=x" is searched for as "quiet".
  const std::size_t n = eq ? std::size_t(eq - name) : std::strlen(name);
  const option *match = nullptr;
  int matches = 0;
  for (const option *o = longoptions; o->name != nullptr; ++o) {
    if (std::strncmp(o->name, name, n) != 0) continue;
    // The first n characters agree, so index n is still inside o->name. A terminator there means a
    // full name, which outranks any abbreviation counted so far.
    if (o->name[n] == '\0') {
      match = o;
      matches = 1;
      break;
    }
    match = o;
    ++matches;
  }
  // "--ver" fits verbose and version and is ambiguous; "--quiet=x" fits one option but has an
  // argument; a name that fits none is unrecognized.
  if (missing && match) std::fprintf(stderr, "ymscore: option '--%s' needs an argument\n", match->name);
  else if (matches > 1) std::fprintf(stderr, "ymscore: option '--%.*s' is ambiguous\n", int(n), name);
  else if (matches == 1 && eq) std::fprintf(stderr, "ymscore: option '--%s' takes no argument\n", match->name);
  else std::fprintf(stderr, "ymscore: unrecognized option '%s'\n", arg);
  return parsed::usage;
}

}  // namespace

// The record is complete only when this returns parsed::run; any other result may leave opt partly
// filled.
parsed parseargs(int argc, char **argv, cliargs *args) {
  // What was given explicitly; --classic decides the rest.
  bool classic = false, release = true, givenrelease = false;
  bool givendrums = false, givennotes = false, giventempo = false;
  const char *drumrulename = nullptr;
  int32_t notes = YMSCORE_NOTES_SOUND;
  int32_t tempo = YMSCORE_TEMPO_BEAT;
  bool givenbeat = false;
  const char *notesname = nullptr;
  ymscore_options &opt = args->opt;
  ymscore_defaults(&opt);

  opterr = 0;
  // optind keeps its value between calls, so a further run in the same process has to start again
  // at the first argument.
  optind = 1;
  for (;;) {
    int c = getopt_long(argc, argv, shortoptions, longoptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'o':
        if (*optarg == '\0') return invalid(optarg, "output", "a path, or - for standard output");
        args->output = optarg;
        break;
      case 'd':
        if (*optarg == '\0') return invalid(optarg, "directory", "a folder's path");
        args->directory = optarg;
        break;
      case 'j':
        if (!wholenumber(optarg, jobcap, &args->jobs))
          return invalid(optarg, "jobs", "files converted at once, 1 to 1024");
        break;
      case 'p':
        if (!programs(optarg, opt.program))
          return invalid(optarg, "programs", "one number or three as A,B,C, each 0 to 127");
        break;
      case optdrums:
        givendrums = true;
        // Null for a bare --drums, which also drops the name from an earlier --drums=classic; the
        // rule is then chosen after the loop.
        drumrulename = optarg;
        if (optarg && std::strcmp(optarg, "noise") != 0 && std::strcmp(optarg, "classic") != 0)
          return invalid(optarg, "drums", "noise or classic");
        break;
      case opttempo:
        giventempo = true;
        if (std::strcmp(optarg, "beat") == 0) tempo = YMSCORE_TEMPO_BEAT;
        else if (std::strcmp(optarg, "frames") == 0) tempo = YMSCORE_TEMPO_FRAMES;
        else if (std::strcmp(optarg, "classic") == 0) tempo = YMSCORE_TEMPO_CLASSIC;
        else return invalid(optarg, "tempo", "beat, frames or classic");
        break;
      case optbeat:
        givenbeat = true;
        if (!wholenumber(optarg, 32767, &opt.beat)) return invalid(optarg, "beat", "frames a quarter note, 1 to 32767");
        break;
      case optmeter:
        givenbeat = true;
        if (!wholenumber(optarg, 255, &opt.meter)) return invalid(optarg, "meter", "quarter notes a bar, 1 to 255");
        break;
      case optnorelease:
        givenrelease = true;
        release = false;
        break;
      case optclassic: classic = true; break;
      case optnotes:
        givennotes = true;
        // Kept for the MusicXML message, which quotes the word as typed.
        notesname = optarg;
        if (std::strcmp(optarg, "sound") == 0) notes = YMSCORE_NOTES_SOUND;
        else if (std::strcmp(optarg, "keys") == 0) notes = YMSCORE_NOTES_KEYS;
        else if (std::strcmp(optarg, "score") == 0) notes = YMSCORE_NOTES_SCORE;
        else return invalid(optarg, "notes", "sound, score or keys");
        break;
      case optloops:
        if (!loopcount(optarg, &opt.loops))
          return invalid(optarg, "loops", "a whole number from 1 to 2147483647");
        break;
      case optvoices:
        if (!voicelist(optarg, &opt.voices))
          return invalid(optarg, "voices", "some of the letters A, B and C");
        break;
      case optformat:
        if (std::strcmp(optarg, "midi") == 0) opt.output = YMSCORE_OUTPUT_MIDI;
        else if (std::strcmp(optarg, "musicxml") == 0) opt.output = YMSCORE_OUTPUT_MUSICXML;
        else return invalid(optarg, "format", "midi or musicxml");
        break;
      case optinfo: args->info = true; break;
      case optbare: opt.bare = 1; break;  // --classic leaves it alone: junk is refused unless asked for
      case 'v': args->verbose = true; break;
      case 'q': args->quiet = true; break;
      // Ends at once: later arguments are not looked at, but a bad one before it has already been
      // reported.
      case 'h': return parsed::help;
      case 'V': return parsed::version;
      case ':': return badoption(argv, true);
      default: return badoption(argv, false);
    }
  }

  // The dialogue's rules under what was not given.
  ymscore_options base;
  // Only tempo, release and notes are taken from base. "--classic --notes=keys" has the classic
  // tempo and release with the keys rule.
  if (classic) ymscore_classic(&base);
  else ymscore_defaults(&base);
  // --beat and --meter ask for the beat rule where no tempo is given.
  opt.tempo = giventempo ? tempo : givenbeat ? YMSCORE_TEMPO_BEAT : base.tempo;
  opt.release = givenrelease ? release : base.release;
  opt.notes = givennotes ? notes : base.notes;
  // Drums don't follow base: --classic alone has none, and --classic with a bare --drums has the
  // classic ones.
  if (!givendrums) opt.drums = YMSCORE_DRUMS_NONE;
  else if (drumrulename == nullptr) opt.drums = classic ? YMSCORE_DRUMS_CLASSIC : YMSCORE_DRUMS_NOISE;
  else opt.drums = std::strcmp(drumrulename, "classic") == 0 ? YMSCORE_DRUMS_CLASSIC : YMSCORE_DRUMS_NOISE;

  // A score is written from the score rules' notes, with drums on its rows.
  if (opt.output == YMSCORE_OUTPUT_MUSICXML) {
    if (classic) {
      std::fprintf(stderr, "ymscore: --classic writes MIDI files by the dialogue's rules and can't be used with "
                           "--format=musicxml\n");
      return parsed::usage;
    }
    // Only an explicit --notes can conflict; a default is replaced by the score rule below.
    if (givennotes && notes != YMSCORE_NOTES_SCORE) {
      std::fprintf(stderr, "ymscore: --format=musicxml writes the notes of --notes=score; --notes=%s can't be used "
                           "with it\n", notesname);
      return parsed::usage;
    }
    if (opt.drums == YMSCORE_DRUMS_CLASSIC) {
      std::fprintf(stderr, "ymscore: --format=musicxml writes the drums of --drums=noise; --drums=classic can't be "
                           "used with it\n");
      return parsed::usage;
    }
    opt.notes = YMSCORE_NOTES_SCORE;
  }

  // getopt_long normally moves the FILEs behind the options, so optind is the first: argc 5 and
  // optind 3 leave two.
  args->first = optind;
  args->files = argc - optind;
  if (args->files == 0) {
    std::fprintf(stderr, "ymscore: no FILE given\n");
    return parsed::usage;
  }
  // With --info nothing is saved, so --output is not checked against --directory or the number of
  // FILEs.
  if (!args->info && args->output != nullptr) {
    if (args->directory != nullptr) {
      std::fprintf(stderr, "ymscore: --output and --directory can't be used together\n");
      return parsed::usage;
    }
    if (args->files > 1) {
      std::fprintf(stderr, "ymscore: --output names the output of one FILE, and %d are given\n", args->files);
      return parsed::usage;
    }
  }
  return parsed::run;
}
