// The answers of the dialogue: words read from standard input, program
// numbers converted digit by digit, and the drum key.
#include <cstdlib>
#include <unistd.h>

#include "program.h"

namespace {

bool blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

[[noreturn]] void failed(fault f, const char *path) {
  std::printf(dialoguemessage(f), path);
  std::exit(1);
}

void ask(const char *prompt, char *answer) {
  std::printf("%s", prompt);
  readanswer(stdin, answer);
}

[[noreturn]] void ended() {
  std::printf("Input ended before all answers were given \n");
  std::exit(1);
}

}  // namespace

// One white-space-delimited word; the character that ends it stays unread.
// A word that does not fit is refused rather than cut: a path cut short
// could name another file.
void readanswer(std::FILE *in, char *answer) {
  std::fflush(stdout);
  int c;
  do c = std::getc(in);
  while (blank(c));
  if (c == EOF) ended();
  int n = 0;
  while (c != EOF && !blank(c)) {
    if (n == answercap - 1) {
      std::printf("Answer too long \n");
      std::exit(1);
    }
    answer[n++] = static_cast<char>(c);
    c = std::getc(in);
  }
  if (c != EOF) std::ungetc(c, in);
  answer[n] = '\0';
}

// Every character counts as a digit, with no sign and no range check; the
// value wraps modulo 2^32. Only its low eight bits reach the file.
int32_t programnumber(const char *answer) {
  uint32_t value = 0;
  for (const char *p = answer; *p != '\0'; ++p)
    value = value * 10u + (uint32_t(static_cast<unsigned char>(*p)) - uint32_t('0'));
  return static_cast<int32_t>(value);
}

// The drum key. From a terminal it is one key press, read at once (see
// terminal.cpp). From a line-based input, or a terminal that can't be
// switched, what is left of the line that held the last answer is dropped,
// and the key is the first character of the next line (an empty line gives
// the line feed).
int readkey(std::FILE *in) {
  std::fflush(stdout);
  int c;
  if (isatty(fileno(in)) && terminalkey(fileno(in), &c)) {
    if (c == EOF) ended();
    return c;
  }
  do c = std::getc(in);
  while (c != '\n' && c != EOF);
  if (c == EOF) ended();
  c = std::getc(in);
  if (c == EOF) ended();
  return c;
}

// The conversion, in its fixed order: six answers, load, convert, save.
int dialogue() {
  // A terminal hands over one line per read, 4,096 bytes at most. With a
  // buffer longer than that, the rest of the line that held an answer is
  // always all in stdin's buffer, so the drum key, read beside it from the
  // terminal itself, is the next key pressed and never part of that line.
  static char inbuf[8192];
  std::setvbuf(stdin, inbuf, _IOLBF, sizeof inbuf);

  std::printf("YM3 to MIDI File Converter Version 1.1\n");
  std::printf("Turns YM3 register dumps into five-track Standard MIDI Files\n\n");

  static char inpath[answercap], outpath[answercap], answer[answercap];
  ask("Please Enter Input Filename:\n", inpath);
  ask("Please Enter Output Filename:\n", outpath);
  ymscore_options opt;
  ymscore_classic(&opt);
  opt.bare = 1;  // the dialogue converts whatever it is given, as it always has
  static const char *const prompts[3] = {"Please Enter Instument Number 1: \n",
                                         "Please Enter Instument Number 2: \n",
                                         "Please Enter Instument Number 3: \n"};
  for (int k = 0; k < 3; ++k) {
    ask(prompts[k], answer);
    opt.program[k] = programnumber(answer);
  }
  std::printf("Attempt Drum Emulation? \n");
  int key = readkey(stdin);
  std::printf("%c\n", key);
  std::fflush(stdout);
  if (key == 'y' || key == 'Y') opt.drums = YMSCORE_DRUMS_CLASSIC;

  // Reachable from here to the end, whichever way the dialogue ends.
  static ymscore_context *z = ymscore_new();
  if (z == nullptr) failed(fault::nomemory, inpath);
  const unsigned char *midi;
  std::size_t length;
  fault f = convertfile(z, inpath, &opt, &midi, &length);
  if (f != fault::none) failed(f, inpath);
  f = savefile(outpath, midi, length);
  if (f != fault::none) failed(f, outpath);
  ymscore_free(z);
  z = nullptr;
  return 0;
}
