// The song's beat, found from the onsets of its notes: pure functions on
// tables the caller owns, so that the finder can be tried on any table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ymscore {

// One note start: its frame, how long it holds (frames), its weight (its
// loudness as a velocity, 1 to 127), its key (-1 for a drum hit) and its
// channel (3 for the drums).
struct onset {
  int32_t frame;
  int32_t length;
  int32_t weight;
  int16_t key;
  int16_t channel;
};

// A stretch of the song at one beat: from frame (a bar line; 0 for the
// first section, whose first bar line is the downbeat) on, a quarter note
// lasts beat frames, made of rows rows (of beat / rows frames each; a
// shuffle pairs a long row of swing frames with a short one), with meter
// quarter notes a bar.
struct beatsection {
  int32_t frame;
  int32_t beat;
  int32_t rows;
  int32_t swing;  // 0 for straight rows; the long row of a shuffle pair otherwise
  int32_t meter;
};

constexpr int maxsections = 16;

struct beatfound {
  bool found = false;     // false: no beat (a sound effect, free rhythm)
  int32_t downbeat = 0;   // the first bar line, 0 .. the first bar's length - 1, before the last frame
  int32_t pickup = 0;     // frames before it that make a shorter first bar (0 or downbeat)
  // Rows that are not whole frames: the file counts parts ticks a frame,
  // frame 0 at tick offset (less than a row, so that the bar lines fall
  // on whole rows from tick 0); the beat, the downbeat and the pickup then
  // count ticks, and the song is one section. 1 and 0 otherwise.
  int32_t parts = 1;
  int32_t offset = 0;
  int count = 0;          // sections, 1 or more when found
  beatsection section[maxsections] = {};
};

// The beat of the onsets, which are in frame order, over frames 0 to n - 1
// at rate frames a second (0 counts as 50). Every figure found is a whole
// number of frames; a shuffle's beat is the sum of its rows. The onsets are
// only read.
beatfound findbeat(const onset *onsets, std::size_t count, int32_t n, uint32_t rate);

// The beat forced: beat frames a quarter (when above 0) and meter a bar
// (when above 0), the rest found from the onsets as findbeat would. A forced
// beat holds for the whole song.
beatfound forcebeat(const onset *onsets, std::size_t count, int32_t n, uint32_t rate, int32_t beat, int32_t meter);

// The same, with each onset's strength for the finder made once by
// onsetstrengths into st (count values), so that no pass makes it again,
// and room for the finder's tables: finderroom bytes (aligned as malloc
// gives them; forcebeat needs repeatroom of them), or nullptr (the same
// beat, found more slowly, and its scratch for rows that are not whole
// frames taken on its own). The first repeatroom bytes hold a table of
// keys that must be all 0 at the first call: the finder leaves it so, and
// the same room serves call after call.
constexpr std::size_t repeatspan = 16384;  // frames of a table of keys
constexpr std::size_t repeatroom = 4 * repeatspan;
constexpr std::size_t fracrowsroom = 5 * (24 * 64 + 2 * 64);  // findfracrows' doubles
constexpr std::size_t finderroom = repeatroom + fracrowsroom * sizeof(double);
void onsetstrengths(const onset *onsets, std::size_t count, double *st);
beatfound findbeat(const onset *onsets, const double *st, std::size_t count, int32_t n, uint32_t rate,
                   unsigned char *room);
beatfound forcebeat(const onset *onsets, const double *st, std::size_t count, int32_t n, uint32_t rate,
                    int32_t beat, int32_t meter, unsigned char *room);

// The note starts of three tone channels and the drums, for the finder,
// from the fourteen register planes of n frames; keyof[p] is the key of
// tone period p (-1 for none from 0 to 127). A channel sounds where its
// tone is on in the mixer and its level is not 0 (or has the envelope
// bit). A note starts where a channel starts to sound, where its level
// rises by two or more (a new attack), or where it steps to a key it holds
// for three frames or more (an arpeggio's quick steps start nothing); a
// start within two frames of the channel's last is part of it. A hit
// starts where the channels start to play noise. Writes at most cap onsets
// to out in frame order and returns how many were written.
std::size_t gatheronsets(const unsigned char *const reg[14], const int16_t *keyof, int32_t n, onset *out,
                         std::size_t cap);

// Rows of a fractional number of frames: cycle frames hold rows rows
// (rows 2 or more, no common divisor), a row's notes in the frame at or
// after its line; the lines lie at phase + k cycle rows-ths of a frame
// (0 <= phase < cycle), each channel's onsets lag frames late, and share
// of the onsets' strength falls on them. False where no such grid holds
// clearly more than chance. room: fracrowsroom doubles for its tables,
// or nullptr (it takes its own).
struct fracrows {
  int32_t cycle = 0, rows = 0, phase = 0;
  int32_t lag[4] = {0, 0, 0, 0};
  double share = 0;
};
// Given the period the onsets repeat most clearly (periodicity), for a
// song whose rows the intervals between its onsets don't tell (a sparse
// melody, a player's wobble): only the fractions of that period into rows
// of 3 to 12 frames are tried, as fits none of them by chance.
bool findfracrows(const onset *onsets, const double *st, std::size_t count, fracrows *out, int32_t period = 0,
                  double *room = nullptr);

// Of two periods of the music in frames, small and big (a whole number k
// of small), the one the onsets keep: small where the strength on its best
// phase is nearly k times that on big's (an accent at each of its lines),
// big where clearly less (the music between merely busier), 0 where the
// onsets tell neither.
int32_t ownperiod(const onset *onsets, const double *st, std::size_t count, int32_t small, int32_t big);
// The lag from 2 to longest frames at which the onsets' strength repeats
// most (the strongest peak of their autocorrelation), 0 for none.
int32_t dominantlag(const onset *onsets, const double *st, std::size_t count, int32_t longest);
// How clearly the onsets repeat: the peak of the normalised autocorrelation
// of their strength a frame (its mean taken out) over the lags from 2 to
// longest frames, its lag into *lag (the shortest within 0.05 of it); about 1 for music that repeats a
// period exactly, about 0 for free rhythm (and 0 for a stretch shorter
// than two longest lags).
double periodicity(const onset *onsets, const double *st, std::size_t count, int32_t longest, int32_t *lag);

// The bar lines and the time signature of a bar of frames frames when a
// quarter lasts beat frames: numerator and the power of two of the
// denominator. False when no signature down to 32nds gives that length.
bool barsignature(int32_t frames, int32_t beat, int *numerator, int *power);

}  // namespace ymscore
