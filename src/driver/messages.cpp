// The words of each fault: the dialogue's one-line messages, and the
// phrases of the command line's "ymscore: FILE: ..." lines.
#include "program.h"

// Turns a fault into constant text, as a printf format for the dialogue and as a plain phrase for
// the command line. Both functions test isnotym() before their switch, because the refusals after
// notym are values computed by fromlibrary() and have no enumerator to label a case with.
const char *dialoguemessage(fault f) {
  // (The dialogue reads any input as a bare dump: it never meets these.)
  if (isnotym(f)) return "Load Error. %s is not a YM file \n";
  switch (f) {
    case fault::none: break;
    case fault::cannotopen: return "Load Error. Cannot open %s \n";
    case fault::cannotread: return "Load Error. Cannot read %s \n";
    // The limits are spelled out as digits here (16777216 is 16 * 1024 * 1024), so a changed
    // library limit needs these texts changed too.
    case fault::toolarge: return "Load Error. %s is larger than 16777216 bytes \n";
    case fault::unpackslarge: return "Load Error. %s unpacks to more than 16777216 bytes \n";
    case fault::damagedarchive: return "Load Error. %s is a damaged archive \n";
    case fault::damagedym: return "Load Error. %s is a damaged YM file \n";
    case fault::nodump: return "Load Error. %s holds no register dump \n";
    case fault::ym4: return "Load Error. %s is a YM4 file, which is not supported \n";
    case fault::toolong: return "Output Error. %s would play more than 1198372 frames \n";
    // Has no %s: failed() still passes the path, and printf ignores a surplus argument.
    case fault::outputlarge: return "Output Error. The MIDI file would exceed 67108864 bytes \n";
    case fault::nomemory: return "Output Error. Out of memory converting %s \n";
    case fault::badargument: return "Output Error. Invalid options for %s \n";
    // For the two save faults dialogue() passes the output path, for the others the input path.
    case fault::saveopen: return "Save Error. Cannot open %s \n";
    case fault::savewrite: return "Save Error. Cannot write %s \n";
    case fault::notym: break;
  }
  // Keeps one %s, since failed() uses whatever comes back as its format.
  return "%s \n";
}

const char *faultphrase(fault f) {
  // The offset from notym carries over: notym + 2 asks for the message of YMSCORE_NOT_YM + 2.
  if (isnotym(f)) return ymscore_message(notymfault(f));
  switch (f) {
    case fault::none: break;
    case fault::cannotopen: return "cannot open";
    case fault::cannotread: return "cannot read";
    // The library's own words.
    case fault::toolarge: return ymscore_message(YMSCORE_TOO_LARGE);
    case fault::unpackslarge: return ymscore_message(YMSCORE_UNPACKS_LARGE);
    case fault::damagedarchive: return ymscore_message(YMSCORE_DAMAGED_ARCHIVE);
    case fault::damagedym: return ymscore_message(YMSCORE_DAMAGED_YM);
    case fault::nodump: return ymscore_message(YMSCORE_NO_DUMP);
    case fault::ym4: return ymscore_message(YMSCORE_YM4);
    case fault::toolong: return ymscore_message(YMSCORE_TOO_LONG);
    case fault::outputlarge: return ymscore_message(YMSCORE_OUTPUT_LARGE);
    case fault::nomemory: return ymscore_message(YMSCORE_NO_MEMORY);
    case fault::badargument: return ymscore_message(YMSCORE_BAD_ARGUMENT);
    // Save faults arise outside the library, which has no code for them, so their words stand
    // here.
    case fault::saveopen: return "cannot create the output";
    case fault::savewrite: return "cannot write the output";
    case fault::notym: break;
  }
  return "failed";
}
