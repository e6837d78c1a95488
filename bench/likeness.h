// The likeness measure (build/bench/ymmeasure): a dump's tone channels and
// a MIDI file made from it, both heard as square waves, compared frame by
// frame on a log-frequency spectrum. measure.cpp explains the score.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core.h"

using namespace ymscore;

// One square wave sounding in one frame: its source (chip channel 0 to 2,
// or MIDI channel 0 to 15), its exact key (69 = 440 Hz, fractional) and its
// amplitude (1 = chip level 15, or MIDI velocity 127 at full expression and
// volume), and its waveform: 0 a square, with odd partials at 1/k; 1 the
// envelope's saw and 2 its triangle, with the partials of timbre().
struct tone {
  int32_t frame;
  int ch;
  double key;
  double amp;
  int timbre = 0;
};

// What the chip's envelope does in one frame (chipenvelope.cpp): the root
// mean square of its amplitude over the frame (1 = level 15) and, while it
// repeats, its repeat frequency and waveform (timbre 1 or 2).
struct envframe {
  double amp = 0;
  double hz = 0;
  int timbre = 0;
};

// The chip model (chipmodel.cpp).
double levelamp(int level);                 // a chip level's amplitude, 3 dB a step below 15
double framerate(const runstate &rs);       // frames per second (0 in the header means 50)
double chipclock(const runstate &rs);       // Hz (0 in the header means 2,000,000)
// The tones of channels A, B and C in frames 0 to rs.frames - 1, in frame order.
void chiptones(const runstate &rs, std::vector<tone> &out);
// The voices playing a digidrum in frames 0 to rs.frames - 1, bit c for
// voice c (chipeffects.cpp).
void chipdigidrums(const runstate &rs, std::vector<unsigned char> &muted);
// A digidrum started on a voice: in which frame, at what rate, its bytes
// (fourbit: chip levels in the low four bits; otherwise 8-bit levels,
// signed when flip: the top bit flipped gives the level).
struct sampleplay {
  int32_t frame = 0;
  int voice = 0;
  double hz = 0;
  double seconds = 0;
  const unsigned char *bytes = nullptr;
  uint32_t length = 0;
  bool fourbit = false, flip = false;
  double rest = 0;  // the amplitude of its last byte (chipdrumsound)
};
void chipsamples(const runstate &rs, std::vector<sampleplay> &plays);
// The envelope in frames 0 to rs.frames - 1.
void chipenvelope(const runstate &rs, std::vector<envframe> &out);
// The envelope generator itself (chipenvelope.cpp explains it): restart()
// on a write of r13, advance() every 16 EP clock cycles.
struct envgenerator {
  bool cont = false, att = false, alt = false, hold = false;
  bool rising = false;   // the current ramp
  bool holding = false;
  int held = 0;          // the level held
  int step = 0;          // 0 to 15 within the ramp
  uint64_t into = 0;     // cycles spent in the current step

  void restart(int shape) {
    cont = shape & 8;
    att = shape & 4;
    alt = shape & 2;
    hold = shape & 1;
    rising = att;
    holding = false;
    step = 0;
    into = 0;
  }
  int level() const { return holding ? held : rising ? step : 15 - step; }
  void advance() {
    if (++step < 16) return;
    step = 0;
    if (!cont) {
      holding = true;
      held = 0;
    } else if (hold) {
      holding = true;
      const int last = rising ? 15 : 0;
      held = alt ? 15 - last : last;
    } else if (alt) {
      rising = !rising;
    }
  }
};
// The dump's noise and sample drums alone, rendered as the chip plays them
// (chipmodel.cpp), at *rate samples a second.
void chipdrumsound(const runstate &rs, std::vector<float> &out, double *rate);
// Partials 1 to 7 of a repeating envelope's waveform (timbre 1 or 2) at
// amplitude 1, relative to the fundamental of a square at level 15.
const double *timbre(int kind);
// The lowest repeat the model hears as a pitch, Hz.
constexpr double pitchedhz = 20;

// The MIDI synthesizer (midisynth.cpp): the tones of a Standard MIDI File
// sampled at the middle of each of frames frames at rate frames per second,
// drums (channel 10) left out, in frame order. False, with a phrase in
// *why, when the bytes are not a MIDI file it can play.
bool miditones(const unsigned char *data, std::size_t size, double rate, int32_t frames, std::vector<tone> &out,
               const char **why);

// The drum hits of a Standard MIDI File: the note-ons of channel 10 (with a
// velocity above 0), in time order.
struct drumhit {
  double time;  // seconds
  int key, velocity;
};
bool mididrums(const unsigned char *data, std::size_t size, std::vector<drumhit> &out, const char **why);

// The comparison (spectrum.cpp), of the tones of a whose source is in
// maska against those of b whose source is in maskb (bit c: source c).
struct likeness {
  double score = 1;     // loudness-weighted mean of pitch x loudness per frame
  double pitch = 1;     // loudness-weighted mean of the spectral match alone
  double loudness = 1;  // loudness-weighted mean of the loudness match alone
  double gain = 1;      // the factor that brought b's loudness to a's
  int32_t heard = 0;    // frames where either sounds
};
likeness compare(const std::vector<tone> &a, unsigned maska, const std::vector<tone> &b, unsigned maskb, int32_t frames);

// The whole file at path into m; false where it can't be read.
inline bool readfile(const char *path, std::vector<unsigned char> &m) {
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  unsigned char chunk[65536];
  std::size_t n;
  m.clear();
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) m.insert(m.end(), chunk, chunk + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}
