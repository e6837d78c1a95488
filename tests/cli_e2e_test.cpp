// The command line, end to end: the built program started with arguments,
// its exit status, its standard output and error, and the files it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>

#include "dump.h"
#include "e2e.h"

namespace {

const std::string hint = "Try 'ymscore --help' for more information.\n";

bool startswith(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Every file under dir, as paths relative to it, sorted.
std::vector<std::string> tree(const std::string &dir, const std::string &prefix = "") {
  std::vector<std::string> all;
  for (const std::string &name : listdir(dir + "/" + prefix)) {
    const std::string rel = prefix + name;
    struct stat st;
    if (lstat((dir + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<std::string> sub = tree(dir, rel + "/");
      if (sub.empty()) all.push_back(rel + "/");
      all.insert(all.end(), sub.begin(), sub.end());
    } else {
      all.push_back(rel);
    }
  }
  std::sort(all.begin(), all.end());
  return all;
}

void be16(std::string &s, uint32_t v) {
  s += char(v >> 8);
  s += char(v & 0xFF);
}
void be32(std::string &s, uint32_t v) {
  be16(s, v >> 16);
  be16(s, v & 0xFFFF);
}

// A YM5 (or YM6) image of the dump's registers, interleaved, with its
// rate, clock, loop frame and names.
std::string ym5image(const dump &d, uint32_t rate, uint32_t clock = 2000000, uint32_t loop = 0,
                     const std::string &name = "", const std::string &author = "", const std::string &comment = "",
                     char version = '5') {
  std::string s = std::string("YM") + version + "!LeOnArD!";
  be32(s, uint32_t(d.n));
  be32(s, 1);  // interleaved
  be16(s, 0);  // no digidrums
  be32(s, clock);
  be16(s, rate);
  be32(s, loop);
  be16(s, 0);  // no extra data
  s += name + '\0' + author + '\0' + comment + '\0';
  for (const bytes &r : d.reg) s.append(r.begin(), r.end());
  s.append(std::size_t(2 * d.n), '\0');  // registers 14 and 15
  return s + "End!";
}

// A YM3b image: the planes, then the loop frame little-endian.
std::string ym3bimage(const dump &d, uint32_t loop) {
  std::string s = d.image();
  s[3] = 'b';
  for (int k = 0; k < 4; ++k) s += char(loop >> (8 * k) & 0xFF);
  return s;
}

// A few frames on channels A and B, with noise on A in some.
dump twovoices() {
  return dump(6)
      .set(0, {0x1C, 0x1C, 0x40, 0x40, 0x1C, 0x90})
      .set(1, {0x01, 0x01, 0x01, 0x01, 0x01, 0x00})
      .set(2, {0xEF, 0xEF, 0xEF, 0x77, 0x77, 0x77})
      .set(3, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00})
      .set(6, {3, 3, 9, 9, 20, 20})
      .set(7, {0x38, 0x30, 0x30, 0x38, 0x30, 0x38})
      .set(8, {0x0F, 0x0C, 0x0F, 0x00, 0x10, 0x0F})
      .set(9, {0x0A, 0x0A, 0x0B, 0x0B, 0x00, 0x0A});
}

// The tempo of a MIDI file: the three bytes after FF 51 03, or -1.
long tempoof(const std::string &midi) {
  const std::size_t at = midi.find("\xFF\x51\x03");
  if (at == std::string::npos || at + 6 > midi.size()) return -1;
  auto b = [&](std::size_t i) { return long(static_cast<unsigned char>(midi[at + 3 + i])); };
  return b(0) << 16 | b(1) << 8 | b(2);
}

// ---------------------------------------------------------------------------
// A table of command lines: the files the folder holds before, the
// arguments, the exit status, standard error exactly, and the files left.

struct clicase {
  const char *what;
  std::vector<std::string> args;
  int status;
  std::string err;
  std::vector<std::string> left;  // every file of the folder afterwards
};

TEST(commandline, table) {
  const std::string ym = tinydump().image(), two = drumdump().image();
  const std::vector<std::string> before = {"in.ym", "in2.ym", "sub/in.ym", "tune.mid"};
  auto usage = [](const std::string &line) { return line + "\n" + hint; };
  const std::vector<clicase> cases = {
      {"no FILE", {"-v"}, 2, usage("ymscore: no FILE given"), before},
      {"only options and --", {"--drums", "--"}, 2, usage("ymscore: no FILE given"), before},
      {"unknown long option", {"--bogus", "in.ym"}, 2, usage("ymscore: unrecognized option '--bogus'"), before},
      {"unknown short option", {"-x", "in.ym"}, 2, usage("ymscore: unrecognized option '-x'"), before},
      {"ambiguous abbreviation", {"--no", "in.ym"}, 2, usage("ymscore: option '--no' is ambiguous"), before},
      {"argument to a flag", {"--classic=yes", "in.ym"}, 2, usage("ymscore: option '--classic' takes no argument"),
       before},
      {"missing argument", {"in.ym", "-o"}, 2, usage("ymscore: option '-o' needs an argument"), before},
      {"missing long argument", {"in.ym", "--programs"}, 2, usage("ymscore: option '--programs' needs an argument"),
       before},
      {"program 128", {"-p", "128", "in.ym"}, 2,
       usage("ymscore: invalid argument '128' for '--programs' (one number or three as A,B,C, each 0 to 127)"),
       before},
      {"program -1", {"--programs=-1", "in.ym"}, 2,
       usage("ymscore: invalid argument '-1' for '--programs' (one number or three as A,B,C, each 0 to 127)"),
       before},
      {"program 1a", {"-p", "1a", "in.ym"}, 2,
       usage("ymscore: invalid argument '1a' for '--programs' (one number or three as A,B,C, each 0 to 127)"),
       before},
      {"two programs", {"-p", "1,2", "in.ym"}, 2,
       usage("ymscore: invalid argument '1,2' for '--programs' (one number or three as A,B,C, each 0 to 127)"),
       before},
      {"four programs", {"-p", "1,2,3,4", "in.ym"}, 2,
       usage("ymscore: invalid argument '1,2,3,4' for '--programs' (one number or three as A,B,C, each 0 to 127)"),
       before},
      {"program with a space", {"-p", " 1", "in.ym"}, 2,
       usage("ymscore: invalid argument ' 1' for '--programs' (one number or three as A,B,C, each 0 to 127)"),
       before},
      {"program past 2^32", {"-p", "4294967376", "in.ym"}, 2,
       usage("ymscore: invalid argument '4294967376' for '--programs' (one number or three as A,B,C, each 0 to 127)"),
       before},
      {"drum rule", {"--drums=loud", "in.ym"}, 2,
       usage("ymscore: invalid argument 'loud' for '--drums' (noise or classic)"), before},
      {"tempo rule", {"--tempo", "fast", "in.ym"}, 2,
       usage("ymscore: invalid argument 'fast' for '--tempo' (beat, frames or classic)"), before},
      {"note rule", {"--notes=all", "in.ym"}, 2,
       usage("ymscore: invalid argument 'all' for '--notes' (sound, score or keys)"), before},
      {"no beat", {"--beat=0", "in.ym"}, 2,
       usage("ymscore: invalid argument '0' for '--beat' (frames a quarter note, 1 to 32767)"), before},
      {"beat past a division", {"--beat=32768", "in.ym"}, 2,
       usage("ymscore: invalid argument '32768' for '--beat' (frames a quarter note, 1 to 32767)"), before},
      {"no meter", {"--meter=0", "in.ym"}, 2,
       usage("ymscore: invalid argument '0' for '--meter' (quarter notes a bar, 1 to 255)"), before},
      {"meter past a byte", {"--meter=256", "in.ym"}, 2,
       usage("ymscore: invalid argument '256' for '--meter' (quarter notes a bar, 1 to 255)"), before},
      {"no loops", {"--loops=0", "in.ym"}, 2,
       usage("ymscore: invalid argument '0' for '--loops' (a whole number from 1 to 2147483647)"), before},
      {"loops past 2^31", {"--loops=2147483648", "in.ym"}, 2,
       usage("ymscore: invalid argument '2147483648' for '--loops' (a whole number from 1 to 2147483647)"), before},
      {"voice D", {"--voices=ABD", "in.ym"}, 2,
       usage("ymscore: invalid argument 'ABD' for '--voices' (some of the letters A, B and C)"), before},
      {"no voices", {"--voices=", "in.ym"}, 2,
       usage("ymscore: invalid argument '' for '--voices' (some of the letters A, B and C)"), before},
      {"empty output", {"-o", "", "in.ym"}, 2,
       usage("ymscore: invalid argument '' for '--output' (a path, or - for standard output)"), before},
      {"several inputs with -o", {"-o", "x.mid", "in.ym", "in2.ym"}, 2,
       usage("ymscore: --output names the output of one FILE, and 2 are given"), before},
      {"-o with -d", {"-o", "x.mid", "-d", "sub", "in.ym"}, 2,
       usage("ymscore: --output and --directory can't be used together"), before},
      {"help wins over a bad option", {"-p", "7", "--help", "--bogus"}, 0, "", before},
      {"output format", {"--format=pdf", "in.ym"}, 2,
       usage("ymscore: invalid argument 'pdf' for '--format' (midi or musicxml)"), before},
      {"format without its argument", {"in.ym", "--format"}, 2,
       usage("ymscore: option '--format' needs an argument"), before},
      {"a score of the sound rules", {"--format=musicxml", "--notes=sound", "in.ym"}, 2,
       usage("ymscore: --format=musicxml writes the notes of --notes=score; --notes=sound can't be used with it"),
       before},
      {"a score of the key rules", {"--notes=keys", "--format=musicxml", "in.ym"}, 2,
       usage("ymscore: --format=musicxml writes the notes of --notes=score; --notes=keys can't be used with it"),
       before},
      {"a score of the classic drums", {"--format=musicxml", "--drums=classic", "in.ym"}, 2,
       usage("ymscore: --format=musicxml writes the drums of --drums=noise; --drums=classic can't be used with it"),
       before},
      {"a score by the classic rules", {"--classic", "--format=musicxml", "in.ym"}, 2,
       usage("ymscore: --classic writes MIDI files by the dialogue's rules and can't be used with "
             "--format=musicxml"),
       before},

      {"one file", {"in.ym"}, 0, "", {"in.mid", "in.ym", "in2.ym", "sub/in.ym", "tune.mid"}},
      {"options after the file", {"in.ym", "-p", "81", "--drums"}, 0, "", {"in.mid", "in.ym", "in2.ym", "sub/in.ym", "tune.mid"}},
      {"beside a file in a folder", {"sub/in.ym"}, 0, "", {"in.ym", "in2.ym", "sub/in.mid", "sub/in.ym", "tune.mid"}},
      {"a missing file among good ones", {"in.ym", "missing.ym", "in2.ym"}, 1,
       "ymscore: missing.ym: cannot open: No such file or directory\n",
       {"in.mid", "in.ym", "in2.mid", "in2.ym", "sub/in.ym", "tune.mid"}},
      {"a folder as FILE", {"sub", "in.ym"}, 1, "ymscore: sub: cannot read: Is a directory\n",
       {"in.mid", "in.ym", "in2.ym", "sub/in.ym", "tune.mid"}},
      {"-o", {"-o", "sub/x.mid", "in.ym"}, 0, "", {"in.ym", "in2.ym", "sub/in.ym", "sub/x.mid", "tune.mid"}},
      {"-d", {"-d", "sub", "in.ym", "in2.ym"}, 0, "", {"in.ym", "in2.ym", "sub/in.mid", "sub/in.ym", "sub/in2.mid", "tune.mid"}},
      {"-d with a slash", {"--directory=sub/", "in2.ym"}, 0, "", {"in.ym", "in2.ym", "sub/in.ym", "sub/in2.mid", "tune.mid"}},
      {"-d to a missing folder", {"-d", "nowhere", "in.ym"}, 1,
       "ymscore: nowhere: cannot write the MIDI files there: No such file or directory\n", before},
      {"-d to a file", {"-d", "in.ym", "in2.ym"}, 1, "ymscore: in.ym: cannot write the MIDI files there: Not a directory\n",
       before},
      {"scores to a missing folder", {"--format=musicxml", "-d", "nowhere", "in.ym"}, 1,
       "ymscore: nowhere: cannot write the MusicXML files there: No such file or directory\n", before},
      {"a score", {"--format=musicxml", "in.ym"}, 0, "",
       {"in.musicxml", "in.ym", "in2.ym", "sub/in.ym", "tune.mid"}},
      {"the last format given", {"--format=musicxml", "--format=midi", "in.ym"}, 0, "",
       {"in.mid", "in.ym", "in2.ym", "sub/in.ym", "tune.mid"}},
      {"scores into a folder", {"--format=musicxml", "--notes=score", "-d", "sub", "in.ym", "in2.ym"}, 0, "",
       {"in.ym", "in2.ym", "sub/in.musicxml", "sub/in.ym", "sub/in2.musicxml", "tune.mid"}},
      {"a score and its MIDI file", {"--format=musicxml", "tune.mid", "in.ym"}, 0, "",
       {"in.musicxml", "in.ym", "in2.ym", "sub/in.ym", "tune.mid", "tune.musicxml"}},
      {"an input that is its own output", {"tune.mid", "in.ym"}, 1,
       "ymscore: tune.mid: its output tune.mid would replace it\n", {"in.mid", "in.ym", "in2.ym", "sub/in.ym", "tune.mid"}},
      {"-o naming the input", {"in.ym", "-o", "./in.ym"}, 1, "ymscore: in.ym: its output ./in.ym would replace it\n",
       before},
      {"-d naming the input's folder", {"-d", ".", "tune.mid"}, 1,
       "ymscore: tune.mid: its output ./tune.mid would replace it\n", before},
      {"two inputs, one output", {"-d", "sub", "in.ym", "sub/in.ym"}, 1,
       "ymscore: sub/in.ym: its output sub/in.mid is an earlier file's output too\n",
       {"in.ym", "in2.ym", "sub/in.mid", "sub/in.ym", "tune.mid"}},
      {"one output spelt two ways", {"in.ym", "./in.ym"}, 1,
       "ymscore: ./in.ym: its output ./in.mid is an earlier file's output too\n",
       {"in.mid", "in.ym", "in2.ym", "sub/in.ym", "tune.mid"}},
      {"an output that is a later input", {"in2.ym", "./in2.mid"}, 1,
       "ymscore: in2.ym: its output in2.mid is an input of this run too\n"
       "ymscore: ./in2.mid: cannot open: No such file or directory\n",
       before},
      {"too many loops", {"--loops=2147483647", "in.ym", "in2.ym"}, 1,
       "ymscore: in.ym: would play more than 1198372 frames with that many loops\n"
       "ymscore: in2.ym: would play more than 1198372 frames with that many loops\n",
       before},
      {"two inputs on standard output", {"-", "-"}, 1,
       "ymscore: -: standard output is already the output of an earlier file\n", before},
  };
  for (const clicase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = scratchdir();
    writefile(dir + "/in.ym", ym);
    writefile(dir + "/in2.ym", two);
    mkdir((dir + "/sub").c_str(), 0777);
    writefile(dir + "/sub/in.ym", ym);
    writefile(dir + "/tune.mid", ym);
    std::string err;
    runresult r = runargs(c.args, ym, dir, &err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(tree(dir), c.left);
    // Inputs are never touched.
    EXPECT_EQ(readfile(dir + "/in.ym"), ym);
    EXPECT_EQ(readfile(dir + "/tune.mid"), ym);
  }
}

// What a successful run writes: the bytes of one conversion, the same
// whichever way the input and output are named.
TEST(commandline, namesandpipes) {
  const std::string dir = scratchdir();
  const std::string ym = twovoices().image();
  writefile(dir + "/tune.ym", ym);
  ASSERT_EQ(runargs({"tune.ym"}, "", dir).status, 0);
  const std::string midi = readfile(dir + "/tune.mid");
  ASSERT_FALSE(midi.empty());
  EXPECT_TRUE(startswith(midi, "MThd"));

  struct naming {
    std::vector<std::string> args;
    std::string file;  // the output, or "" for standard output
  } namings[] = {
      {{"-"}, ""},
      {{"-o", "-", "tune.ym"}, ""},
      {{"--output=-", "-"}, ""},
      {{"-", "-o", "piped.mid"}, "piped.mid"},
      {{"--", "-x.ym"}, "-x.mid"},
      {{".ym"}, ".ym.mid"},
      {{"noext"}, "noext.mid"},
      {{"two.dots.lzh"}, "two.dots.mid"},
      {{"dot.d/tune"}, "dot.d/tune.mid"},
      {{"trailing."}, "trailing.mid"},
  };
  mkdir((dir + "/dot.d").c_str(), 0777);
  for (const char *name : {"-x.ym", ".ym", "noext", "two.dots.lzh", "dot.d/tune", "trailing."})
    writefile(dir + "/" + name, ym);
  for (const naming &n : namings) {
    SCOPED_TRACE(n.args.back());
    std::string err;
    runresult r = runargs(n.args, ym, dir, &err);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(err, "");
    if (n.file.empty()) {
      EXPECT_EQ(r.out, midi);
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(readfile(dir + "/" + n.file), midi);
    }
  }
}

// -v: one line per converted file on standard error, in order; a failed
// file has its error line instead. Nothing else when stderr is a pipe.
TEST(commandline, verbose) {
  const std::string dir = scratchdir();
  writefile(dir + "/a.ym", tinydump().image());
  writefile(dir + "/b.ym", dump(3).image());
  std::string err;
  runresult r = runargs({"-v", "--notes=keys", "a.ym", "gone.ym", "b.ym", "-"}, tinydump().image(), dir, &err);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(err,
            "a.ym -> a.mid: 2 frames, 1 notes\n"
            "ymscore: gone.ym: cannot open: No such file or directory\n"
            "b.ym -> b.mid: 3 frames, 0 notes\n"
            "- -> -: 2 frames, 1 notes\n");
  EXPECT_EQ(runargs({"-v", "--loops=3", "--notes=keys", "a.ym"}, "", dir, &err).status, 0);
  EXPECT_EQ(err, "a.ym -> a.mid: 6 frames, 1 notes\n");
}

// Scores: named NAME.musicxml, the same bytes whichever way they are named
// and written, and the same on standard output; -v counts the notes the
// --notes=score MIDI file strikes; never written to a terminal.
TEST(commandline, scores) {
  const std::string dir = scratchdir();
  const std::string ym = twovoices().image();
  writefile(dir + "/tune.ym", ym);
  std::string err;
  ASSERT_EQ(runargs({"--format=musicxml", "-v", "tune.ym"}, "", dir, &err).status, 0);
  const std::string score = readfile(dir + "/tune.musicxml");
  EXPECT_TRUE(startswith(score, "<?xml version=\"1.0\" encoding=\"UTF-8\""));
  ASSERT_EQ(runargs({"--notes=score", "-v", "tune.ym", "-o", "tune.mid"}, "", dir, &err).status, 0);
  const std::string notes = err.substr(err.find(':', err.find("->")));
  EXPECT_EQ(runargs({"--format=musicxml", "-v", "tune.ym", "-o", "again.xml"}, "", dir, &err).status, 0);
  EXPECT_EQ(err, "tune.ym -> again.xml" + notes);
  EXPECT_EQ(readfile(dir + "/again.xml"), score);
  runresult r = runargs({"--format=musicxml", "-"}, ym, dir, &err);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, score);
  writefile(dir + "/noext", ym);
  EXPECT_EQ(runargs({"--format=musicxml", "noext"}, "", dir).status, 0);
  EXPECT_EQ(readfile(dir + "/noext.musicxml"), score);
  // --info is the same whatever the format.
  const std::string info = runargs({"--info", "tune.ym"}, "", dir).out;
  EXPECT_EQ(runargs({"--info", "--format=musicxml", "tune.ym"}, "", dir).out, info);
}

TEST(commandline, helpandversion) {
  const std::string dir = scratchdir();
  std::string err;
  runresult r = runargs({"--help"}, "", dir, &err);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(startswith(r.out, "Usage: ymscore [OPTION]... FILE...\n")) << r.out;
  for (const char *option : {"--output", "--directory", "--programs", "--drums", "--tempo", "--no-release",
                             "--classic", "--notes", "--loops", "--voices", "--info", "--verbose", "--quiet",
                             "--help", "--version"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  EXPECT_EQ(runargs({"-h"}, "", dir).out, r.out);
  r = runargs({"-V"}, "", dir, &err);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ymscore " YMSCORE_VERSION "\n");
  EXPECT_EQ(runargs({"--version", "whatever.ym"}, "", dir).out, r.out);
  EXPECT_EQ(tree(dir), std::vector<std::string>{});
}

// A folder the program may not write to: nothing is left and the earlier
// file keeps its bytes. Root writes anywhere it has permissions for, but
// not into /sys.
TEST(commandline, unwritablefolder) {
  const std::string dir = scratchdir();
  writefile(dir + "/in.ym", tinydump().image());
  std::string err;
  runresult r = runargs({"-d", "/sys", "in.ym"}, "", dir, &err);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(startswith(err, "ymscore: in.ym: cannot create the output /sys/in.mid: ")) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_FALSE(exists("/sys/in.mid"));
  if (geteuid() == 0) GTEST_SKIP() << "the locked folder case skipped: a folder's permissions don't bind root";
  mkdir((dir + "/locked").c_str(), 0777);
  writefile(dir + "/locked/in.mid", "earlier");
  chmod((dir + "/locked").c_str(), 0555);
  r = runargs({"-d", "locked", "in.ym"}, "", dir, &err);
  chmod((dir + "/locked").c_str(), 0777);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(err, "ymscore: in.ym: cannot create the output locked/in.mid: Permission denied\n");
  EXPECT_EQ(readfile(dir + "/locked/in.mid"), "earlier");
  EXPECT_EQ(tree(dir), (std::vector<std::string>{"in.ym", "locked/in.mid"}));
}

// ---------------------------------------------------------------------------
// On a terminal: MIDI bytes are not written to one, and several files show
// their progress on one line of standard error.

struct ptyrun {
  int status = -1;
  std::string terminal;  // what the terminal showed
  std::string err;       // standard error, when it is not the terminal
};

// Runs the program with standard output on a new pseudo-terminal, and
// standard error on it too or on a pipe.
ptyrun runonpty(const std::vector<std::string> &args, const std::string &cwd, bool errtoterminal) {
  ptyrun r;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return r;
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  int errp[2];
  if (slave < 0 || pipe(errp) != 0) return r;
  std::vector<char *> argv{const_cast<char *>("ymscore")};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(slave, 1);
    dup2(errtoterminal ? slave : errp[1], 2);
    close(master);
    close(errp[0]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(YMSCORE_EXE, argv.data());
    _exit(127);
  }
  close(slave);
  close(errp[1]);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool masteropen = true, erropen = true;
  while ((masteropen || erropen) && std::chrono::steady_clock::now() < end) {
    pollfd fds[2] = {{masteropen ? master : -1, POLLIN, 0}, {erropen ? errp[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, 100) < 0) break;
    char buf[4096];
    if (fds[0].revents) {
      ssize_t n = read(master, buf, sizeof buf);  // EIO once the program has closed its side
      if (n > 0) r.terminal.append(buf, std::size_t(n));
      else masteropen = false;
    }
    if (fds[1].revents) {
      ssize_t n = read(errp[0], buf, sizeof buf);
      if (n > 0) r.err.append(buf, std::size_t(n));
      else erropen = false;
    }
  }
  int status = 0;
  if (std::chrono::steady_clock::now() >= end) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  close(master);
  close(errp[0]);
  return r;
}

TEST(terminal, nomidionaterminal) {
  const std::string dir = scratchdir();
  writefile(dir + "/in.ym", tinydump().image());
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-o", "-", "in.ym"}, std::vector<std::string>{"-"}}) {
    ptyrun r = runonpty(args, dir, false);
    const std::string input = args.back();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ymscore: " + input +
                         ": will not write a MIDI file to a terminal (redirect the output or use -o)\n");
    EXPECT_EQ(r.terminal, "");
    std::vector<std::string> score = args;
    score.insert(score.begin(), "--format=musicxml");
    r = runonpty(score, dir, false);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ymscore: " + input +
                         ": will not write a MusicXML file to a terminal (redirect the output or use -o)\n");
    EXPECT_EQ(r.terminal, "");
  }
  EXPECT_EQ(tree(dir), std::vector<std::string>{"in.ym"});
}

TEST(terminal, progress) {
  const std::string dir = scratchdir();
  writefile(dir + "/a.ym", tinydump().image());
  writefile(dir + "/b.ym", drumdump().image());
  ptyrun r = runonpty({"a.ym", "b.ym"}, dir, true);
  EXPECT_EQ(r.status, 0);
  // Drawn with a carriage return, and cleared at the end.
  EXPECT_TRUE(startswith(r.terminal, "\rymscore: 1/2 a.ym\033[K")) << r.terminal;
  EXPECT_EQ(r.terminal.substr(r.terminal.size() - 4), "\r\033[K") << r.terminal;
  EXPECT_EQ(r.terminal.find('\n'), std::string::npos) << r.terminal;
  // Not for one file, and not with -q.
  EXPECT_EQ(runonpty({"a.ym"}, dir, true).terminal, "");
  EXPECT_EQ(runonpty({"-q", "a.ym", "b.ym"}, dir, true).terminal, "");
  // An error line clears the progress line first.
  r = runonpty({"-q", "a.ym", "gone.ym"}, dir, true);
  EXPECT_EQ(r.terminal, "ymscore: gone.ym: cannot open: No such file or directory\r\n");
  r = runonpty({"gone.ym", "a.ym"}, dir, true);
  EXPECT_TRUE(startswith(r.terminal, "\rymscore: 1/2 gone.ym\033[K\r\033[Kymscore: gone.ym: cannot open")) << r.terminal;
}

// ---------------------------------------------------------------------------
// --info.

TEST(info, fields) {
  const std::string dir = scratchdir();
  writefile(dir + "/song.ym", ym5image(tinydump(), 60, 1000000, 1, "Song \\ name", "A. Uthor", "line one\nline\ttwo\x01\x7F\xC3\xA9"));
  writefile(dir + "/bare.ym", "????" + std::string(14 * 3, '\0'));
  writefile(dir + "/loop.ym", ym3bimage(dump(250), 7));
  writefile(dir + "/bad.ym", "YM5!LeOnArD!");
  std::string err;
  runresult r =
      runargs({"--info", "--bare", "song.ym", "bad.ym", "bare.ym", "loop.ym", "-"}, tinydump().image(), dir, &err);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(err, "ymscore: bad.ym: a damaged YM file\n");
  EXPECT_EQ(r.out,
            "file: song.ym\n"
            "format: YM5\n"
            "packed: no\n"
            "frames: 2\n"
            "rate: 60\n"
            "duration: 0.03\n"
            "clock: 1000000\n"
            "loop: 1\n"
            "digidrums: 0\n"
            "name: Song \\\\ name\n"
            "author: A. Uthor\n"
            "comment: line one\\nline\\ttwo\\x01\\x7F\xC3\xA9\n"
            "envelope: 0.00%\n"
            "buzzers: 0.00%\n"
            "samples: 0.00%\n"
            "drums: 0 kick 0 snare 1 hat 0 open 0 crash\n"
            "beat: none\n"
            "\n"
            "file: bare.ym\n"
            "format: unknown (read as YM3)\n"
            "packed: no\n"
            "frames: 3\n"
            "rate: 50\n"
            "duration: 0.06\n"
            "clock: 2000000\n"
            "loop: 0\n"
            "digidrums: 0\n"
            "name: \n"
            "author: \n"
            "comment: \n"
            "envelope: 0.00%\n"
            "buzzers: 0.00%\n"
            "samples: 0.00%\n"
            "drums: 0 kick 0 snare 0 hat 0 open 0 crash\n"
            "beat: none\n"
            "\n"
            "file: loop.ym\n"
            "format: YM3b\n"
            "packed: no\n"
            "frames: 250\n"
            "rate: 50\n"
            "duration: 5.00\n"
            "clock: 2000000\n"
            "loop: 7\n"
            "digidrums: 0\n"
            "name: \n"
            "author: \n"
            "comment: \n"
            "envelope: 0.00%\n"
            "buzzers: 0.00%\n"
            "samples: 0.00%\n"
            "drums: 0 kick 0 snare 0 hat 0 open 0 crash\n"
            "beat: none\n"
            "\n"
            "file: -\n"
            "format: YM3\n"
            "packed: no\n"
            "frames: 2\n"
            "rate: 50\n"
            "duration: 0.04\n"
            "clock: 2000000\n"
            "loop: 0\n"
            "digidrums: 0\n"
            "name: \n"
            "author: \n"
            "comment: \n"
            "envelope: 0.00%\n"
            "buzzers: 0.00%\n"
            "samples: 0.00%\n"
            "drums: 0 kick 0 snare 1 hat 0 open 0 crash\n"
            "beat: none\n");
  // It converts nothing.
  EXPECT_EQ(tree(dir), (std::vector<std::string>{"bad.ym", "bare.ym", "loop.ym", "song.ym"}));
}

// The drum hits by kind, on channel A: a crash (a long bright noise at
// full level after silence), a closed hi-hat, a snare (dark noise), a kick
// (dark noise on a tone that falls at once) and an open hi-hat (bright
// noise at level 12 for 8 frames).
TEST(info, drums) {
  dump d(64);
  auto frames = [&](int from, int to, int period, int mixer, int level) {
    for (int i = from; i < to; ++i) {
      d.reg[6][std::size_t(i)] = static_cast<unsigned char>(period);
      d.reg[7][std::size_t(i)] = static_cast<unsigned char>(mixer);
      d.reg[8][std::size_t(i)] = static_cast<unsigned char>(level);
    }
  };
  frames(0, 64, 0, 0x3F, 0);
  frames(10, 40, 1, 0x37, 15);  // crash
  frames(42, 44, 3, 0x37, 15);  // closed hi-hat
  frames(46, 47, 20, 0x37, 15); // snare
  frames(49, 50, 20, 0x36, 15); // kick: the noise with the tone
  frames(50, 53, 20, 0x3E, 15); // and the tone alone, falling
  for (int i = 49; i < 53; ++i) d.reg[0][std::size_t(i)] = static_cast<unsigned char>(100 + 40 * (i - 49));
  frames(55, 63, 3, 0x37, 12);  // open hi-hat
  for (int i = 0; i < 64; ++i) d.reg[13][std::size_t(i)] = 0xFF;
  const std::string dir = scratchdir();
  writefile(dir + "/drums.ym", d.image());
  const runresult r = runargs({"--info", "drums.ym"}, "", dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nsamples: 0.00%\ndrums: 1 kick 1 snare 1 hat 1 open 1 crash\nbeat: "), std::string::npos) << r.out;
  // The same hits in the drum track.
  EXPECT_EQ(runargs({"-q", "--drums", "--tempo=frames", "drums.ym", "-o", "drums.mid"}, "", dir).status, 0);
  const std::string midi = readfile(dir + "/drums.mid");
  const std::string hits = {'\x0A', '\x99', 49, 127, 30, 49, 0, 2, 42, 127, 2, 42, 0, 2, 38, 127, 1, 38, 0, 2, 36, 127,
                            1, 36, 0, 5, 46, 76, 8, 46, 0};
  EXPECT_NE(midi.find(hits), std::string::npos);
}

// The beat of a song of sixteen bars of 4/4 in rows of six frames, as
// found and as forced; --beat and --meter alone ask for the beat rule.
TEST(info, beat) {
  const std::string dir = scratchdir();
  writefile(dir + "/song.ym", beatdump().image());
  const std::string common = "file: song.ym\nformat: YM3\npacked: no\nframes: 1536\nrate: 50\nduration: 30.72\n"
                             "clock: 2000000\nloop: 0\ndigidrums: 0\nname: \nauthor: \ncomment: \n"
                             "envelope: 0.00%\nbuzzers: 0.00%\nsamples: 0.00%\n"
                             "drums: 0 kick 0 snare 0 hat 0 open 0 crash\n";
  runresult r = runargs({"--info", "song.ym"}, "", dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, common + "beat: 24\nbpm: 125.00\nrows: 4\nmeter: 4\ndownbeat: 0\nchanges: 0\n");
  r = runargs({"--info", "--beat=30", "--meter=3", "song.ym"}, "", dir);
  EXPECT_EQ(r.out, common + "beat: 30\nbpm: 100.00\nrows: 5\nmeter: 3\ndownbeat: 0\nchanges: 0\n");
  r = runargs({"--classic", "--meter=3", "-o", "out.mid", "song.ym"}, "", dir);
  EXPECT_EQ(r.status, 0);
  const std::string midi = readfile(dir + "/out.mid");
  ASSERT_GT(midi.size(), 14u);
  EXPECT_EQ(midi[13], 24);  // 24 ticks a quarter: the beat
  EXPECT_NE(midi.find(std::string("\xFF\x58\x04\x03\x02", 5)), std::string::npos);
}

// Rows of 12.25 frames: the beat and the downbeat as fractions of a frame.
TEST(info, beatofrowsthatarenotwholeframes) {
  const std::string dir = scratchdir();
  writefile(dir + "/timed.ym", timeddump().image());
  const runresult r = runargs({"--info", "timed.ym"}, "", dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nbeat: 49/2\nbpm: 122.45\nrows: 2\nmeter: 4\ndownbeat: 0\nchanges: 0\n"), std::string::npos) << r.out;
}

// Every corpus file is described, packed ones as packed, with a format
// that matches its folder.

// The shares of the frames: envelope channels with their tone on, pure
// buzzers, sample drums.
TEST(info, shares) {
  const std::string dir = scratchdir();
  // Eight frames: A in envelope mode with its tone on in frames 0 to 2, a
  // pure buzzer (tone off, a saw of EP 100) in frames 3 and 4; a YM2 drum
  // on C in frame 5.
  dump d(8);
  d.set(0, bytes(8, 0x1C)).set(1, bytes(8, 1)).set(8, {0x10, 0x10, 0x10, 0x10, 0x10, 0, 0, 0});
  d.set(7, {0x38, 0x38, 0x38, 0x39, 0x39, 0x38, 0x38, 0x38}).set(11, bytes(8, 100));
  d.set(13, {8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).set(10, {0, 0, 0, 0, 0, 0x81, 0, 0});
  std::string image = d.image();
  image.replace(0, 4, "YM2!");
  writefile(dir + "/drums.ym", image);
  std::string err;
  runresult r = runargs({"--info", "drums.ym"}, "", dir, &err);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nenvelope: 37.50%\nbuzzers: 25.00%\nsamples: 12.50%\n"), std::string::npos) << r.out;
}
TEST(info, corpus) {
  const std::string corpus = YMSCORE_CORPUS;
  const std::map<std::string, std::string> folders = {{"ym2", "YM2"}, {"ym3", "YM3"}, {"ym3b", "YM3b"},
                                                      {"ym5", "YM5"}, {"ym6", "YM6"}};
  bool any = false;
  for (const auto &[folder, format] : folders) {
    std::vector<std::string> args = {"--info"};
    for (const std::string &name : listdir(corpus + "/" + folder)) args.push_back(corpus + "/" + folder + "/" + name);
    if (args.size() == 1) continue;
    any = true;
    std::string err;
    runresult r = runargs(args, "", scratchdir(), &err);
    EXPECT_EQ(r.status, 0) << folder;
    EXPECT_EQ(err, "");
    std::size_t blocks = 0, packed = 0, formats = 0;
    for (std::size_t at = 0; (at = r.out.find("file: ", at)) != std::string::npos; ++at) ++blocks;
    for (std::size_t at = 0; (at = r.out.find("\npacked: yes\n", at)) != std::string::npos; ++at) ++packed;
    for (std::size_t at = 0; (at = r.out.find("\nformat: " + format + "\n", at)) != std::string::npos; ++at) ++formats;
    EXPECT_EQ(blocks, args.size() - 1) << folder;
    EXPECT_EQ(packed, args.size() - 1) << folder;
    EXPECT_EQ(formats, args.size() - 1) << folder;
  }
  if (!any) GTEST_SKIP() << "corpus part skipped: no files under " << corpus;
}

// ---------------------------------------------------------------------------
// Tempo: one tick a frame at the file's rate by default, 32,000,000 / R
// microseconds per quarter note, the nearest with a half rounding up; the
// classic tempo with --tempo=classic.

TEST(tempo, rates) {
  const std::string dir = scratchdir();
  writefile(dir + "/ym3.ym", tinydump().image());
  struct rate {
    uint32_t hz;
    long frames, classic;
  } rates[] = {{50, 640000, 600000}, {56, 571429, 535714}, {60, 533333, 500000}, {200, 160000, 150000}};
  for (const rate &r : rates) {
    SCOPED_TRACE(r.hz);
    writefile(dir + "/in.ym", ym5image(tinydump(), r.hz));
    ASSERT_EQ(runargs({"in.ym", "-o", "frames.mid"}, "", dir).status, 0);
    ASSERT_EQ(runargs({"--tempo=classic", "in.ym", "-o", "classic.mid"}, "", dir).status, 0);
    EXPECT_EQ(tempoof(readfile(dir + "/frames.mid")), r.frames);
    EXPECT_EQ(tempoof(readfile(dir + "/classic.mid")), r.classic);
  }
  // A YM3 dump counts as 50 Hz: FF 51 03 09 C4 00.
  ASSERT_EQ(runargs({"ym3.ym"}, "", dir).status, 0);
  const std::string midi = readfile(dir + "/ym3.mid");
  EXPECT_NE(midi.find(std::string("\xFF\x51\x03\x09\xC4\x00", 6)), std::string::npos);
  EXPECT_EQ(tempoof(midi), 640000);
}

// ---------------------------------------------------------------------------
// --classic: the dialogue's rules for everything not given explicitly.

// The dialogue's bytes for in, programs 81, 33, 5 and drums.
std::string bydialogue(const std::string &dir, const std::string &in, const std::string &out) {
  runresult r = runymscore(answers(in, out, "81", "33", "5", "y"), dir);
  EXPECT_EQ(r.status, 0) << in << ": " << r.out;
  return readfile(dir + "/" + out);
}

TEST(classic, sameasthedialogue) {
  const std::string dir = scratchdir();
  const std::map<std::string, std::string> fixtures = {
      {"tiny.ym", tinydump().image()},       {"drums.ym", drumdump().image()},
      {"two.ym", twovoices().image()},       {"loop.ym", ym3bimage(twovoices(), 2)},
      {"ym5.ym", ym5image(twovoices(), 60, 1000000, 0, "n", "a", "c")},
      {"ym6.ym", ym5image(twovoices(), 50, 2000000, 3, "", "", "", '6')},
      {"empty.ym", ""},
  };
  for (const auto &[name, image] : fixtures) {
    SCOPED_TRACE(name);
    writefile(dir + "/" + name, image);
    const std::string want = bydialogue(dir, name, "dialogue.mid");
    // The dialogue reads anything; the command line a file without a YM
    // magic only with --bare.
    const std::string bare = image.compare(0, 2, "YM") == 0 ? "-q" : "--bare";  // (-q changes nothing here)
    ASSERT_EQ(runargs({"--classic", bare, "-p", "81,33,5", "--drums", name, "-o", "cli.mid"}, "", dir).status, 0);
    EXPECT_EQ(readfile(dir + "/cli.mid"), want);
    // Any order of the options, the rules spelt out, and the pipe.
    ASSERT_EQ(runargs({name, "--drums=classic", "--notes=keys", "--tempo=classic", bare, "--no-release", "-p81,33,5",
                       "-o", "spelt.mid"},
                      "", dir)
                  .status,
              0);
    EXPECT_EQ(readfile(dir + "/spelt.mid"), want);
    EXPECT_EQ(runargs({"--classic", "--programs=81,33,5", bare, "--drums", "-"}, image, dir).out, want);
  }
  // Without --drums, --classic strikes no drums: the dialogue answered n.
  runresult r = runymscore(answers("drums.ym", "nodrums.mid", "80", "80", "80", "n"), dir);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(runargs({"--classic", "-"}, fixtures.at("drums.ym"), dir).out, readfile(dir + "/nodrums.mid"));
}

// --loops and --voices under the classic rules: a dump played twice from
// its loop frame is the longer dump, and a channel left out writes what a
// silent channel writes.
TEST(classic, loopsandvoices) {
  const std::string dir = scratchdir();
  const dump d = twovoices();
  writefile(dir + "/two.ym", ym3bimage(d, 2));
  dump twice(d.n + d.n - 2);
  for (int k = 0; k < 14; ++k)
    for (int i = 0; i < twice.n; ++i) twice.reg[std::size_t(k)][std::size_t(i)] = d.reg[std::size_t(k)][std::size_t(i < d.n ? i : i - d.n + 2)];
  writefile(dir + "/twice.ym", twice.image());
  dump onlya = d;
  for (int k : {2, 3, 9}) onlya.reg[std::size_t(k)].assign(std::size_t(d.n), 0);
  writefile(dir + "/onlya.ym", onlya.image());

  EXPECT_EQ(runargs({"--classic", "--loops", "2", "-"}, ym3bimage(d, 2), dir).out,
            runargs({"--classic", "-"}, twice.image(), dir).out);
  EXPECT_EQ(runargs({"--classic", "--voices=aC", "-"}, d.image(), dir).out,
            runargs({"--classic", "-"}, onlya.image(), dir).out);
  EXPECT_NE(runargs({"--classic", "-"}, d.image(), dir).out, runargs({"--classic", "-"}, onlya.image(), dir).out);
}

// Every corpus file: the dialogue once per file, the command line once per
// folder with -d (twins in unpacked/ share their names with packed files).
// A sanitizer build starts each process far more slowly: there the dialogue
// checks every eighth file.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t dialoguestride = 8;
#else
constexpr std::size_t dialoguestride = 1;
#endif

TEST(classic, corpus) {
  const std::string corpus = YMSCORE_CORPUS;
  const std::string folders[] = {"ym2", "ym3", "ym3b", "ym5", "ym6", "plain", "unpacked/ym2", "unpacked/ym3",
                                 "unpacked/ym3b"};
  const std::string dir = scratchdir();
  long files = 0;
  for (const std::string &folder : folders) {
    std::vector<std::string> names;
    for (const std::string &name : listdir(corpus + "/" + folder))
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ym") == 0) names.push_back(name);
    if (names.empty()) continue;
    const std::string out = "cli-" + std::to_string(files);
    mkdir((dir + "/" + out).c_str(), 0777);
    std::vector<std::string> args = {"--classic", "-p", "81,33,5", "--drums", "-d", out};
    for (const std::string &name : names) args.push_back(corpus + "/" + folder + "/" + name);
    std::string err;
    runresult r = runargs(args, "", dir, &err, 300);
    ASSERT_EQ(r.status, 0) << folder << ": " << err;
    for (std::size_t k = 0; k < names.size(); k += dialoguestride) {
      const std::string &name = names[k];
      const std::string mid = name.substr(0, name.size() - 3) + ".mid";
      const std::string want = bydialogue(dir, corpus + "/" + folder + "/" + name, "dialogue.mid");
      ASSERT_FALSE(want.empty()) << folder << "/" << name;
      EXPECT_EQ(readfile(dir + "/" + out + "/" + mid), want) << folder << "/" << name;
      ++files;
    }
  }
  if (files == 0) GTEST_SKIP() << "corpus equivalence skipped: no YM files under " << corpus;
  std::printf("the command line gave the dialogue's bytes for %ld corpus files%s\n", files,
              dialoguestride > 1 ? " (every eighth, in a sanitizer build)" : "");
}

// ---------------------------------------------------------------------------
// A rendering of the default output ends by itself, within a bound of the
// music's length, even with a program that sustains (81, a lead).

TEST(rendering, ends) {
  const char *soundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
  if (std::system("command -v fluidsynth >/dev/null 2>&1") != 0) GTEST_SKIP() << "skipped: fluidsynth is not installed";
  if (!exists(soundfont)) GTEST_SKIP() << "skipped: no sound font at " << soundfont << " (fluid-soundfont-gm)";
  const std::string corpus = YMSCORE_CORPUS;
  std::vector<std::string> names = listdir(corpus + "/ym5");
  if (names.empty()) GTEST_SKIP() << "skipped: no corpus under " << corpus;
  const std::string dir = scratchdir();

  // The first file (by name) of 20 to 90 seconds, as --info gives them.
  std::string file;
  double seconds = 0;
  for (const std::string &name : names) {
    runresult info = runargs({"--info", corpus + "/ym5/" + name}, "", dir);
    const std::size_t at = info.out.find("\nduration: ");
    if (at == std::string::npos) continue;
    seconds = std::atof(info.out.c_str() + at + 11);
    if (seconds >= 20 && seconds <= 90) {
      file = corpus + "/ym5/" + name;
      break;
    }
  }
  ASSERT_FALSE(file.empty()) << "no corpus file of 20 to 90 seconds";
  ASSERT_EQ(runargs({"-p", "81", file, "-o", "out.mid"}, "", dir).status, 0);
  // A rendering that does not end grows by 88,200 bytes a second of music:
  // it is stopped once it is well past the bound, or after five minutes.
  const long limit = long((seconds + 30) * 88200);
  const std::string wav = dir + "/out.wav", midi = dir + "/out.mid", log = dir + "/fluidsynth.log";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    execlp("fluidsynth", "fluidsynth", "-ni", "-F", wav.c_str(), "-r", "22050", soundfont, midi.c_str(),
           static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  bool ended = false, stopped = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5); !ended;) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (ended) break;
    struct stat now;
    if (std::chrono::steady_clock::now() > end || (stat(wav.c_str(), &now) == 0 && now.st_size > limit)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      stopped = true;
      break;
    }
    usleep(20000);
  }
  ASSERT_FALSE(stopped) << "the rendering did not end by itself: stopped past " << limit << " bytes";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "fluidsynth failed: " << readfile(log);
  struct stat st;
  ASSERT_EQ(stat((dir + "/out.wav").c_str(), &st), 0);
  const double rendered = double(st.st_size - 44) / (22050.0 * 2 * 2);  // 16-bit stereo
  std::printf("%s: %.2f s of music rendered in %.2f s\n", file.c_str(), seconds, rendered);
  EXPECT_GE(rendered, seconds - 1);
  EXPECT_LE(rendered, seconds + 10);
}

}  // namespace
