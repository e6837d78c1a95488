// The conversion, in its fixed order: six answers, load, convert, save.
#include "ymscore.h"

namespace {

void ask(const char *prompt, char *answer) {
  std::printf("%s", prompt);
  readanswer(stdin, answer);
}

}  // namespace

int main() {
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
  int32_t program[3];
  static const char *const prompts[3] = {"Please Enter Instument Number 1: \n",
                                         "Please Enter Instument Number 2: \n",
                                         "Please Enter Instument Number 3: \n"};
  for (int k = 0; k < 3; ++k) {
    ask(prompts[k], answer);
    program[k] = programnumber(answer);
  }
  std::printf("Attempt Drum Emulation? \n");
  int key = readkey(stdin);
  std::printf("%c\n", key);
  std::fflush(stdout);

  loadfile(inpath, ymbuf, ymcap);
  runstate rs;
  int32_t length = convert(rs, program, key == 'y' || key == 'Y');
  return savefile(outpath, midbuf, length);
}
