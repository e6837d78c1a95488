// Files that are not YM files, as people download or mistake them, with
// the words the reader refuses each with: the first bytes of each kind,
// enough to tell it, and a few that only look like one.
#pragma once

#include <string>
#include <vector>

#include "archive.h"

struct lookalike {
  const char *name;    // a file name that says what it is (each stem once)
  std::string bytes;
  const char *words;   // the refusal, after "ymscore: FILE: "
};

// A tar archive's first header block: the member's name, "ustar" at 257
// (magic is "ustar\0" then version "00", or GNU's "ustar  \0").
inline std::string tarheader(const std::string &magic) {
  std::string h(512, '\0');
  h.replace(0, 7, "song.ym");
  h.replace(257, magic.size(), magic);
  return h;
}

inline std::vector<lookalike> lookalikes() {
  const std::string zeros(64, '\0');
  return {
      {"songs.zip", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + zeros, "a ZIP archive: unpack it first"},
      {"nothing.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'), "a ZIP archive: unpack it first"},
      {"spanned.zip", std::string("PK\x07\x08", 4) + zeros, "a ZIP archive: unpack it first"},
      {"medusa.ym.gz", std::string("\x1F\x8B\x08\x08\0\0\0\0\0\x03song.ym\0", 18) + zeros, "a gzip file: unpack it first"},
      {"pack.7z", std::string("7z\xBC\xAF\x27\x1C\0\x04", 8) + zeros, "a 7z archive: unpack it first"},
      {"rar4.rar", std::string("Rar!\x1A\x07\x00", 7) + zeros, "a RAR archive: unpack it first"},
      {"rar5.rar", std::string("Rar!\x1A\x07\x01\x00", 8) + zeros, "a RAR archive: unpack it first"},
      {"posix.tar", tarheader(std::string("ustar\0" "00", 8)) + zeros, "a tar archive: unpack it first"},
      {"gnu.tar", tarheader(std::string("ustar  \0", 8)), "a tar archive: unpack it first"},
      {"bzip.ym.bz2", "BZh91AY&SY" + zeros, "a bzip2 file: unpack it first"},
      {"xz.ym.xz", std::string("\xFD" "7zXZ\0\0\x04", 8) + zeros, "an xz file: unpack it first"},
      {"tune.mid", std::string("MThd\0\0\0\x06\0\x01\0\x05\0\x20", 14) + "MTrk" + zeros, "a MIDI file already"},
      {"cover.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + zeros, "not a YM file"},
      {"notes.txt", "Wicked Polygons, by Scavenger\nConverted by Leonard.\n", "not a YM file"},
      {"empty.ym", "", "not a YM file"},
      {"short.ym", "YM", "not a YM file"},
      // Near misses: a signature cut short, or in the wrong place.
      {"pk.ym", "PK\x03", "not a YM file"},
      {"bzh0.ym", "BZh0" + zeros, "not a YM file"},
      {"rar.ym", "Rar!" + zeros, "not a YM file"},
      {"ustar.ym", "ustar" + zeros, "not a YM file"},
      {"lowercase.ym", "ym3!" + zeros, "not a YM file"},
      // An LHA archive's member is judged the same way.
      {"holdstext.lzh", archive({stored("Wicked Polygons, by Scavenger\n")}), "the archive holds no YM file"},
      {"holdsnothing.lzh", archive({stored("")}), "the archive holds no YM file"},
      {"holdsgzip.lzh", archive({stored(std::string("\x1F\x8B\x08\0", 4) + zeros)}), "the archive holds a gzip file: unpack it first"},
      {"holdszip.lzh", archive({stored(std::string("PK\x03\x04", 4) + zeros)}, 2), "the archive holds a ZIP archive: unpack it first"},
      {"holdsmidi.lzh", archive({stored(std::string("MThd\0\0\0\x06", 8) + zeros)}, 1), "the archive holds a MIDI file already"},
      {"holdsxz.lzh", archive({stored(std::string("\xFD" "7zXZ\0", 6) + zeros)}), "the archive holds an xz file: unpack it first"},
  };
}
