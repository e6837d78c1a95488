// A small reader of partwise MusicXML for the tests: the notes a score
// plays (ties joined, measured tremolos expanded, swing undone) and whether
// every measure adds up (each voice of each staff fills it, and each staff
// has a voice); and the notes of a MIDI file, to compare.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct playednote {
  int track;        // 0 to 2 the voices (parts "Tone A" to "Tone C"), 3 the drums
  int key;
  int64_t onset;    // ticks (the score's divisions, the MIDI file's division)
  int64_t length;
  bool operator<(const playednote &o) const;
  bool operator==(const playednote &o) const;
};

struct scoreread {
  std::string error;              // empty when the score read whole
  std::vector<playednote> notes;  // in order of track, onset, key
  int divisions = 0;
  int measures = 0;               // of the first part
  std::vector<std::string> incomplete;  // "part P1 measure 3 voice 1: 90 of 96"
  int accidentals = 0, pitched = 0;     // notes with an accidental shown; pitched notes
  int staves = 1;                       // the most staves a part has
};

scoreread readscore(const std::string &xml);
// The notes in ticks of division a quarter where the score counts a whole
// multiple of it (false, the notes as they are, where a note falls between
// two of those ticks or the divisions are no multiple).
bool rescale(scoreread &r, int division);
// The notes of a format-1 MIDI file, by track (track 1 the first voice),
// in ticks; error set when it can't be read.
std::vector<playednote> midinotes(const std::string &midi, int *division, std::string *error);
// Validates a file against the MusicXML 4.0 schema in ../shared with
// xmllint; empty when valid, "skip: ..." when the schema or xmllint is
// missing, the complaint otherwise.
std::string schemacheck(const std::string &path, const std::string &schemadir);
