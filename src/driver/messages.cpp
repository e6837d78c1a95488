// The words of each fault: the dialogue's one-line messages, and the
// phrases of the command line's "ymscore: FILE: ..." lines.
#include "ymscore.h"

const char *dialoguemessage(fault f) {
  switch (f) {
    case fault::none: break;
    case fault::cannotopen: return "Load Error. Cannot open %s \n";
    case fault::cannotread: return "Load Error. Cannot read %s \n";
    case fault::toolarge: return "Load Error. %s is larger than 16777216 bytes \n";
    case fault::unpackslarge: return "Load Error. %s unpacks to more than 16777216 bytes \n";
    case fault::damagedarchive: return "Load Error. %s is a damaged archive \n";
    case fault::damagedym: return "Load Error. %s is a damaged YM file \n";
    case fault::nodump: return "Load Error. %s holds no register dump \n";
    case fault::ym4: return "Load Error. %s is a YM4 file, which is not supported \n";
    case fault::toolong: return "Output Error. %s would play more than 1198372 frames \n";
    case fault::outputlarge: return "Output Error. The MIDI file would exceed 67108864 bytes \n";
    case fault::saveopen: return "Save Error. Cannot open %s \n";
    case fault::savewrite: return "Save Error. Cannot write %s \n";
  }
  return "%s \n";
}

const char *faultphrase(fault f) {
  switch (f) {
    case fault::none: break;
    case fault::cannotopen: return "cannot open";
    case fault::cannotread: return "cannot read";
    case fault::toolarge: return "larger than 16777216 bytes";
    case fault::unpackslarge: return "an archive that unpacks to more than 16777216 bytes";
    case fault::damagedarchive: return "a damaged archive";
    case fault::damagedym: return "a damaged YM file";
    case fault::nodump: return "holds no register dump (a tracker or mix file)";
    case fault::ym4: return "a YM4 file, which is not supported";
    case fault::toolong: return "would play more than 1198372 frames with that many loops";
    case fault::outputlarge: return "the MIDI file would exceed 67108864 bytes";
    case fault::saveopen: return "cannot create the output";
    case fault::savewrite: return "cannot write the output";
  }
  return "failed";
}
