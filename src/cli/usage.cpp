// The usage and the version. The manual page is made from these two texts.
#include "cli.h"

#ifndef YMSCORE_VERSION
#error "YMSCORE_VERSION is defined by the build (CMakeLists.txt)"
#endif

// The macro has to expand to a string literal: the compiler joins it with the text on either side
// into one string, so a bare 1.2 or a variable would not compile. The line feed is part of the
// text because fputs, unlike puts, adds none.
void printversion() { std::fputs("ymscore " YMSCORE_VERSION "\n", stdout); }

// Writes to standard output and returns nothing, so the exit status is left to the caller. The
// text is fixed: the defaults, ranges and exit codes it quotes are typed in by hand, and a change
// to the option handling has to be repeated here.
void printusage() {
  // Adjacent literals join into one string, so each line carries its own "\n"; without it the next
  // line would run on. The columns are counted by hand: long names start after 6 spaces, whether
  // or not a short form such as "-o, " precedes them, descriptions after 25 and their
  // continuations after 27, and lines stay under 80 characters.
  std::fputs(
      "Usage: ymscore [OPTION]... FILE...\n"
      "Convert YM register dumps of the YM2149 and AY-3-8910 sound chips (YM2, YM3,\n"
      "YM3b, YM5 and YM6 files, plain or packed in LHA archives) into Standard MIDI\n"
      "Files. Started without arguments, ymscore asks for a file, its output and\n"
      "three programs, one question at a time, and converts by its classic rules.\n"
      "\n"
      "Each FILE is converted to a MIDI file named after it, its extension replaced\n"
      "by .mid, beside it or in DIR. FILE - reads standard input and, without -o,\n"
      "writes standard output. A failed FILE leaves no output and does not stop the\n"
      "others.\n"
      "\n"
      "Output:\n"
      "  -o, --output=PATH      write the MIDI file of the only FILE to PATH;\n"
      "                           - writes standard output (not to a terminal)\n"
      "  -d, --directory=DIR    write the MIDI files into DIR\n"
      "\n"
      "Conversion:\n"
      "  -p, --programs=A,B,C   General MIDI programs 0-127 of channels A, B and C,\n"
      "                           or one number for all three (default 80,80,80)\n"
      "      --notes=RULE       sound (default): notes start and stop with the sound,\n"
      "                           slides and vibrato as pitch bend, levels as\n"
      "                           velocity and expression;\n"
      "                           keys: a note at each change of key (classic)\n"
      "      --drums[=RULE]     drum hits on channel 10, none without this option;\n"
      "                           noise (default RULE): where a channel plays noise;\n"
      "                           classic: where its noise mixer bit is set\n"
      "      --tempo=RULE       frames (default): one tick lasts one frame at the\n"
      "                           file's frame rate; classic: the classic tempo\n"
      "      --no-release       leave the last notes sounding at the end\n"
      "      --loops=N          play the dump N times, from its loop frame after the\n"
      "                           first pass (default 1)\n"
      "      --voices=ABC       give notes to these channels only (default ABC)\n"
      "      --classic          the classic rules for everything not given:\n"
      "                           --notes=keys --tempo=classic --no-release, and\n"
      "                           --drums means --drums=classic\n"
      "\n"
      "Information:\n"
      "      --info             print what each FILE holds and convert nothing\n"
      "  -v, --verbose          a line per converted file on standard error\n"
      "  -q, --quiet            no progress line on a terminal\n"
      "  -h, --help             print this help and exit\n"
      "  -V, --version          print the version and exit\n"
      "\n"
      "Exit status: 0 when every FILE converted, 1 when any failed, 2 for a usage\n"
      "error.\n",
      stdout);
}
