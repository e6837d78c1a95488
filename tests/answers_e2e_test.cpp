// Odd answers, one table: each ends in the exact conversion or the exact
// message and status, and leaves no file but the one asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dump.h"
#include "e2e.h"

namespace {

// Runs the program once for each row of a table and compares its dialogue, exit status and files
// with the row. The test compares the prompts to the byte, so their spelling and the spaces before
// the line feeds count. The rows come from converts, program and fails, which fill in what a
// success or a failure has in common. A row counts the prompts before its tail, so it also pins
// down the answer at which the program stops.
const char *const prompts[6] = {"Please Enter Input Filename:\n", "Please Enter Output Filename:\n",
                                "Please Enter Instument Number 1: \n", "Please Enter Instument Number 2: \n",
                                "Please Enter Instument Number 3: \n", "Attempt Drum Emulation? \n"};

// Joins the first k prompts; k must lie in 0 to 6, the size of prompts.
std::string asked(int k) {
  std::string s;
  for (int i = 0; i < k; ++i) s += prompts[i];
  return s;
}

const std::string ended = "Input ended before all answers were given \n";
const std::string toolong = "Answer too long \n";

// Two frames of period 284 at amplitude 15 on channel A, whose noise
// enable in frame 1 makes one drum hit when drums are on.
dump input() { return tinydump().set(7, {0x00, 0x08}); }

// Builds the whole output for input(): the three voice chunks are there even when a voice is
// silent, so p2 and p3 show in the file although only voice 0 has note bytes. Without drums the
// drum chunk is still written, with no hits.
std::string expected(int p1, int p2, int p3, bool drums) {
  return str(headerandtempo() + voicechunk(0, p1, hexbytes({0, 0, 0, 0, 0x45, 0x78})) + voicechunk(1, p2, {}) +
             voicechunk(2, p3, {}) + drumchunk(drums ? hexbytes({1, 0, 0, 0, 35, 120}) : bytes{}));
}

struct badanswer {
  const char *name;
  std::string input;      // all of standard input
  // Counts the prompt whose answer ended or was refused, so input that stops inside the output
  // path gives 3: the cut path is taken and the next question asked.
  int questions;          // prompts printed
  std::string tail;       // what follows the last prompt
  int status;
  std::string outname;    // the file written, empty when none may be
  std::string file;       // its exact bytes
  // The name under which the dump is written before the run, which the input need not ask for: the
  // missing-input row leaves in.ym in place and names another file.
  std::string inname = "in.ym";
};

// A success has asked all six questions; the drum key is echoed, then a line feed. outname is the
// name as the directory lists it, which may differ from the path typed in input.
badanswer converts(const char *name, const std::string &input, const std::string &echo, int p1, int p2, int p3,
                   bool drums, const std::string &outname = "out.mid", const std::string &inname = "in.ym") {
  return {name, input, 6, echo + "\n", 0, outname, expected(p1, p2, p3, drums), inname};
}

// The empty outname makes the test demand that no output file was created.
badanswer fails(const char *name, const std::string &input, int questions, const std::string &tail,
                const std::string &inname = "in.ym") {
  return {name, input, questions, tail, 1, "", "", inname};
}

// Puts answer at instrument 2, so byte must turn up in voice 1 alone. Each character adds its code
// less 48 to ten times the value so far: "1a" gives 10 + 49 = 59, and "300" gives 300, whose low
// eight bits are 44.
badanswer program(const char *name, const std::string &answer, int byte) {
  return converts(name, answers("in.ym", "out.mid", "0", answer, "0"), "n", 0, byte, 0, false);
}

std::vector<badanswer> table() {
  // The lengths sit on both sides of the limit: 4,095 zeros are read as program 0, 4,096 are
  // refused.
  const std::string a5000(5000, 'a'), z4095(4095, '0'), z4096(4096, '0');
  std::string longpath;  // 4,095 characters that name in.ym
  while (longpath.size() < 4095 - 5) longpath += "./";
  longpath += "in.ym";
  std::string longout;  // 4,095 characters that name out.mid
  while (longout.size() < 4095 - 7) longout += "./";
  longout += "out.mid";
  return {
      // Input that ends before the dialogue does.
      fails("empty input", "", 1, ended),
      fails("only white space", " \n\t\r\n\n", 1, ended),
      fails("ends at the output question", "in.ym\n", 2, ended),
      fails("ends inside the output path", "in.ym\nout.m", 3, ended),
      fails("ends at instrument 1", "in.ym\nout.mid\n", 3, ended),
      fails("ends at instrument 2", "in.ym\nout.mid\n0\n", 4, ended),
      fails("ends at instrument 3", "in.ym\nout.mid\n0\n0\n", 5, ended),
      fails("ends on the line of instrument 3", "in.ym\nout.mid\n0\n0\n0", 6, ended),
      fails("ends at the drum question", "in.ym\nout.mid\n0\n0\n0\n", 6, ended),
      fails("drum key on the line of instrument 3", "in.ym\nout.mid\n0\n0\n0 y", 6, ended),

      // Long answers: up to 4,095 characters are taken whole.
      fails("5000-character input path", a5000 + "\nout.mid\n0\n0\n0\nn\n", 1, toolong),
      fails("5000-character output path", "in.ym\n" + a5000 + "\n0\n0\n0\nn\n", 2, toolong),
      fails("5000-digit instrument", answers("in.ym", "out.mid", "0", std::string(5000, '7')), 4, toolong),
      fails("4096-digit instrument", answers("in.ym", "out.mid", z4096), 3, toolong),
      converts("4095-digit instrument", answers("in.ym", "out.mid", z4095), "n", 0, 0, 0, false),
      converts("4095-character input path", answers(longpath, "out.mid"), "n", 0, 0, 0, false),
      converts("4095-character output path", answers("in.ym", longout), "n", 0, 0, 0, false),
      converts("5000-character drum line", answers("in.ym", "out.mid", "0", "0", "0", "y" + a5000), "y", 0, 0, 0,
               true),

      // Control characters, bytes above 127, other separators.
      converts("control and high bytes in the paths", answers("in\x01\xe9.ym", "out\x7f\xff.mid"), "n", 0, 0, 0,
               false, "out\x7f\xff.mid", "in\x01\xe9.ym"),
      fails("missing input named with odd bytes", answers("no\x02\xfe.ym", "out.mid"), 6,
            "n\nLoad Error. Cannot open no\x02\xfe.ym \n"),
      program("instrument \\x01", "\x01", 127),
      program("instrument \\x7f", "\x7f", 79),
      program("instrument \\xff", "\xff", 127),
      program("instrument in UTF-8", "\xc3\xa9", 55),
      program("instrument cut at a NUL", std::string("12\0" "3", 4), 12),
      converts("carriage returns before the line feeds", "in.ym\r\nout.mid\r\n1\r\n2\r\n3\r\ny\r\n", "y", 1, 2, 3,
               true),
      converts("tabs between answers", "in.ym\tout.mid\t7\t8\t9\ny\n", "y", 7, 8, 9, true),
      converts("vertical tab and form feed between answers", "in.ym\vout.mid\f5\n6\n7\nY\n", "Y", 5, 6, 7, true),
      converts("drum key escape", answers("in.ym", "out.mid", "0", "0", "0", "\x1b"), "\x1b", 0, 0, 0, false),
      converts("drum key \\xff", answers("in.ym", "out.mid", "0", "0", "0", "\xff"), "\xff", 0, 0, 0, false),
      converts("drum key NUL", answers("in.ym", "out.mid", "0", "0", "0", std::string(1, '\0')),
               std::string(1, '\0'), 0, 0, 0, false),
      converts("drum answer yes", answers("in.ym", "out.mid", "0", "0", "0", "yes"), "y", 0, 0, 0, true),

      // Program numbers: digit by digit, every character a digit, modulo
      // 2^32; the low eight bits, or 127 when they exceed 127.
      program("plus sign", "+5", 127),
      program("minus sign", "-5", 127),
      program("minus zero", "-0", 127),
      program("digit and letter", "1a", 59),
      program("lower-case letter", "a", 49),
      program("upper-case letter", "A", 17),
      program("300", "300", 44),
      program("200", "200", 127),
      program("256", "256", 0),
      program("ten digits, leading zeros", "0000000300", 44),
      program("ten digits over 2^32", "5000000000", 0),
      program("2^32 - 1", "4294967295", 127),
      program("2^32", "4294967296", 0),
      program("2^32 + 44", "4294967340", 44),
      program("2^31 + 44", "2147483692", 44),
      program("ten nines", "9999999999", 127),
  };
}

}  // namespace

TEST(badanswers, table) {
  for (const badanswer &c : table()) {
    SCOPED_TRACE(c.name);
    std::string dir = scratchdir();
    // Written for the failing rows too, so that a refusal comes from the answers and not from a
    // missing dump.
    writefile(dir + "/" + c.inname, input().image());

    runresult r = runymscore(c.input, dir, 20);
    std::size_t start = r.out.find(prompts[0]);
    // Whatever is printed before the first prompt is not compared. Without a prompt, substr would
    // throw on npos, so the test stops here, leaving the later rows unrun.
    ASSERT_NE(start, std::string::npos) << r.out;
    // The comparison runs to the end of the output, so one extra prompt or message fails the row.
    EXPECT_EQ(r.out.substr(start), asked(c.questions) + c.tail);
    EXPECT_EQ(r.status, c.status);

    // The directory must hold the input and at most the one output, so a stray or half-written
    // file fails the row. Both sides have to be in the same order, hence the sort.
    std::vector<std::string> left = {c.inname};
    if (!c.outname.empty()) left.push_back(c.outname);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(listdir(dir), left);
    if (!c.outname.empty()) {
      EXPECT_EQ(readfile(dir + "/" + c.outname), c.file);
    }
  }
}
