// The MusicXML writer's steps: the score rules' notes of each track (the
// list the MIDI writer reads too) made into a partwise MusicXML 4.0 score.
//
// Time is the MIDI file's: a note starts and ends on the tick of its
// frame, division ticks a quarter note. Each step is a file of its own:
//   measures.cpp  the bars of the beat: meter, pickup, changes, tempo
//   durations.cpp a stretch of ticks as note values, tied
//   voices.cpp    chords, and the voices of a staff where notes overlap
//   swing.cpp     shuffles written straight with a swing mark
//   key.cpp       the key signature, found from the notes
//   spelling.cpp  a key as a step, an alteration and an octave in a key
//   clefs.cpp     a part's clef from its range, its octave lines, and its
//                 two staves where one can't hold it
//   layout.cpp    the page, the credits, the identification
//   linebreaks.cpp bars too wide for a line, split over a line break
//   xml.cpp       the XML writer: bytes into the context's buffer
//   document.cpp  the score: parts, measures, notes, beams by the beat
#pragma once

#include <cstddef>
#include <cstdint>

#include "../core/core.h"

namespace ymscore {
namespace musicxml {

// ---- xml.cpp: the writer. Bytes go into the workspace's output buffer,
// which grows as they come, up to limit; past it the document is refused
// (full), never cut.
struct xmlout {
  buffer<unsigned char> *buf = nullptr;
  unsigned char *cur = nullptr, *end = nullptr;
  std::size_t limit = 0;
  bool full = false;  // the limit was reached, or the memory could not be had
  bool overlimit = false;  // the limit was reached
  int depth = 0;      // the indentation of the next line, in two spaces
};

bool startxml(xmlout &x, buffer<unsigned char> &buf, std::size_t limit);
std::size_t xmlsize(const xmlout &x);
// Room for count more bytes at the cursor; false (and full) when there is none.
bool roomforxml(xmlout &x, std::size_t count);
inline void raw(xmlout &x, const char *s, std::size_t n) {
  if (std::size_t(x.end - x.cur) < n && !roomforxml(x, n)) return;
  std::memcpy(x.cur, s, n);
  x.cur += n;
}
template <std::size_t N>
inline void lit(xmlout &x, const char (&s)[N]) {
  raw(x, s, N - 1);
}
void number(xmlout &x, int64_t v);
// v / 100 with two decimals, trailing zeros left out ("93.75", "125").
void hundredths(xmlout &x, int64_t v);
// A new line at the current depth.
void line(xmlout &x);
// <name>text</name>, <name>number</name>, on a line of their own.
void textline(xmlout &x, const char *name, const char *text);
void numberline(xmlout &x, const char *name, int64_t v);
void numberline(xmlout &x, const char *name, std::size_t length, int64_t v);
void open(xmlout &x, const char *name);   // <name> on a new line, one level deeper after
void close(xmlout &x, const char *name);  // </name> on a new line, one level up first
// Text escaped for XML (ampersand, angle brackets, quotes), as it is.
void escaped(xmlout &x, const char *text, std::size_t n);
// A name as the file stores it (code page 437) in UTF-8, control bytes
// left out and blanks at either end trimmed, into out (room for 3 x n + 1);
// returns its length.
std::size_t cp437(const char *text, char *out, std::size_t capacity);

// ---- measures.cpp
using measure = xmlmeasure;
// The bars of the file as the MIDI writer's time signatures give them,
// covering ticks 0 to the end (at least one). False without the memory.
bool buildmeasures(const runstate &rs, const options &opt, buffer<measure> &out, std::size_t *count);

// ---- durations.cpp
struct piece {
  int32_t start, length;  // ticks: from the stretch's start, and long
  int8_t type;            // 0 whole, 1 half, 2 quarter ... 10 a 1024th
  int8_t dots;
  int32_t actual, normal; // a tuplet: actual notes in the time of normal; 1, 1 otherwise
};
// A stretch of ticks, at bar position pos (ticks from its bar's first), as
// note values: largest first where they fall on their own grid, split at
// the beats, dotted where the value starts on twice its undotted length;
// triplets where the stretch lies on their grid; a tuplet of its own for
// what lies on no grid. Calls emit for each piece in order; returns how many.
int splitspan(int32_t pos, int32_t length, int32_t division, void (*emit)(void *, const piece &), void *context);
const char *typename_(int type);
// A voice's values in a measure (in order of time) that make a whole
// tuplet of a cell of the binary grid (its shortest whole value counted in
// ticks: a 16th of seven in sevenths), each in the same ratio, none a
// hidden rest, bracketed: the first 'b', the last 'e' (a lone one 'o'),
// each given the tuplet's unit. Triplets are left to the reader.
void brackettuplets(xmlitem *items, std::size_t count, int32_t division);


// ---- voices.cpp
using chord = xmlchord;
// The notes (ticks, in order of start, end, key) as chords: notes that start
// and end together; each chord in the lowest voice free at its start.
// Chords in order of voice, then start; *voices how many voices.
bool buildchords(const scorenote *notes, std::size_t count, buffer<chord> &out, std::size_t *chords, int *voices);

// ---- clefs.cpp (the part's staff)
struct clef {
  char sign;      // 'G', 'F' or 'P' (percussion)
  int8_t line;
  int8_t octave;  // clef-octave-change
};

// A part of the score: a track's notes in ticks, in order of start, end, key.
struct part {
  int track;  // 0 to 2 a voice, 3 the drums
  const scorenote *notes;
  std::size_t count;
  int32_t program;
  clef staff;
  const struct spellings *spelt;  // every key spelt under every signature
};

// ---- swing.cpp
// A shuffled section written straight: ticks from to to (exclusive), its
// pairs of rows from origin on, pair ticks each, the long row longpart of
// them; the ratio first : second; pairs of eighths (a quarter) or of 16ths.
struct swung {
  int64_t from, to, origin, pair, longpart;
  int32_t first, second;
  bool eighths;
};
// The score's ticks for each of the file's: 2 where a shuffle's pair of
// rows lasts an odd number of ticks, so that its halves are whole; 1
// otherwise.
int tickscale(const runstate &rs);
// The shuffled sections that are written straight (at most maxsections,
// into out), their notes (in ticks of the scale) moved onto the straight
// ticks in place; returns how many.
int planswing(const runstate &rs, part *parts, int nparts, int scale, swung *out);

// ---- key.cpp
// The key signature of each measure (fifths, -6 to 6) into out, for the
// pitched parts together; weights is room to work in. False without the
// memory.
bool findkeys(const part *parts, int nparts, const measure *ms, std::size_t nm, buffer<int8_t> &out,
              buffer<int64_t> &weights);

// ---- spelling.cpp
struct spelled {
  char step;     // 'A' to 'G'
  int8_t alter;  // -2 to 2
  int8_t octave; // octave of the step, C4 being key 60
};
spelled spell(int key, int fifths);
// Key spelt on the next step up (direction 1) or down (-1) from s, with a
// sharp, a flat or none; false where that would take a double one.
bool neighbour(int key, const spelled &s, int direction, spelled *out);
// Every key spelt under every signature from -6 to 6, made once a score.
struct spellings {
  spelled at[13][128];
  const spelled &of(int key, int fifths) const { return at[fifths + 6][key & 0x7F]; }
};
void buildspellings(spellings &table);
// The alteration of step ('A' to 'G') under the key signature.
int keyalter(char step, int fifths);

// ---- clefs.cpp
clef chooseclef(const scorenote *notes, std::size_t count);
// The staff position of a key under the clef: 0 for the middle line, in
// steps (lines and spaces), from the spelled note.
int staffstep(const spelled &s, const clef &c);
// The staff of each measure of a part: its clef (treble or bass) and its
// octave line (octaves its notes are written below their sound: 1 an 8va
// line, 2 15ma, -1 8vb, -2 15mb, 0 none), chosen over the whole part so
// that fewest notes sit four or more ledger lines off the staff, with a
// price on lines and on changes, and no change of clef where a note
// sounds over the bar line. keys: each measure's signature (the spelling
// moves a note's step). *left: the notes still off, counted in each
// measure they sound in.
using staffplan = xmlstaffplan;
bool planstaff(const part &p, const int8_t *keys, const measure *ms, std::size_t nm, const spellings &spelt,
               staffplan &plan, int64_t *left);
// A part on two staves, treble above bass as a piano's: the two staves'
// clefs and octave lines planned together, measure by measure, so that
// the fewest notes sit four or more ledger lines off whichever staff holds
// them best; then each group of notes struck together split between them
// where that costs least, a chord a hand spans kept on one staff and a run
// kept on its staff. Into g.notes: the upper staff's notes (*upper of
// them), then the lower's, each in the part's order. False without the
// memory.
bool plangrand(const part &p, const int8_t *keys, const measure *ms, std::size_t nm, const spellings &spelt,
               xmlgrandplan &g, std::size_t *upper);

// ---- layout.cpp
// The page in tenths of a staff space: 40 tenths are 7 mm.
constexpr int pagewidth = 1200;   // 210 mm
constexpr int pageheight = 1697;  // 297 mm
constexpr int pagemargin = 80;
constexpr int linewidth = pagewidth - 2 * pagemargin;
// The XML declaration, the work, the identification, the page layout, the
// credits; text is room for the names in UTF-8. False without the memory.
bool header(xmlout &x, const runstate &rs, buffer<unsigned char> &text);

// ---- linebreaks.cpp
// The room the values of a part's measure take on the line, onset by onset
// (items: voice after voice; heads: their pitched heads as written, null
// for the drums), appended to out past *used; order is room to work in.
// False without the memory.
bool measureroom(buffer<xmlextent> &out, std::size_t *used, uint32_t measure, const part &p, const xmlitem *items,
                 std::size_t count, const xmlhead *heads, buffer<uint32_t> &order);
// The bars whose line, as the parts' rooms (nextents of them, in any order)
// give it, would be wider than the page's, split at their beats (division
// ticks a quarter) into pieces that fit, each but the last continued in the
// next, the later ones implicit; keys follows them; room is room to work
// in. *split: any was. False without the memory.
bool splitwide(buffer<measure> &ms, std::size_t *count, buffer<int8_t> &keys, buffer<xmlextent> &extents,
               std::size_t nextents, int32_t division, buffer<int64_t> &room, bool *split);

// ---- drums
// The display position and head of a General MIDI drum key.
struct drumlook {
  char step;
  int8_t octave;
  const char *head;  // nullptr for a normal head
  const char *name;
};
drumlook drumof(int key);

}  // namespace musicxml
}  // namespace ymscore
