// The conversion, in its fixed order: six answers, load, convert, save.
#include "ymscore.h"

namespace {

void ask(const char *prompt, char *answer) {
  std::printf("%s", prompt);
  readanswer(stdin, answer);
}

}  // namespace

int main() {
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
