// The drum key of a digidrum sample, from how its energy lies in frequency.
#pragma once

#include <cstdint>

namespace ymscore {

// The General MIDI keys a sample can be given.
constexpr int bassdrum = 36, snare = 38, closedhihat = 42, crashcymbal = 49;

// The most bytes of an attack (40 ms of it, see samplehz).
constexpr int32_t attackmost = 2048;

// The keys last found, kept by their caller (a context's workspace) from
// one sample and one conversion to the next: many songs share their drums,
// and a key depends only on the length, the form, the rate and the bytes
// of the attack, which an entry keeps whole. With it the Hann window of
// the last attack's length, as most attacks are 40 ms at one rate. Made
// of plain values: clear() before its first use.
struct samplememo {
  struct entry {
    int32_t length;
    int32_t count;  // the attack's bytes; 0: empty
    double rate;
    bool fourbit;
    int key;
    unsigned char attack[attackmost];
  };
  static constexpr int entries = 64;
  entry kept[entries];
  int oldest;         // the entry written next
  int32_t windowed;   // the window's length; 0: none
  double window[attackmost];
  void clear() {
    for (entry &e : kept) e.count = 0;
    oldest = 0;
    windowed = 0;
  }
};

// The energy-weighted mean frequency of a sample's attack in Hz, played at
// rate samples a second: the centroid of the power spectrum (Hann window,
// its mean taken away, from 30 Hz up) of its first 40 ms (at most 2,048
// bytes). fourbit: each byte a chip level 0 to 15 (its low four bits),
// heard through the chip's 3 dB a level; otherwise an unsigned 8-bit
// level. -1 for a sample without sound (under two bytes, or one level
// throughout its attack). memo, when given, keeps the window.
double samplehz(const unsigned char *bytes, int32_t length, bool fourbit, double rate, samplememo *memo = nullptr);

// Its key: a bass drum below 800 Hz, a snare below a fifth of the rate (and
// 4 kHz), above that a closed hi-hat, or a crash cymbal when it lasts 0.2 s
// or more. 0 for a sample without sound. memo, when given, is looked in
// first and keeps what is found; without it the key is found afresh, the
// same.
int samplekey(const unsigned char *bytes, int32_t length, bool fourbit, double rate, samplememo *memo = nullptr);

}  // namespace ymscore
