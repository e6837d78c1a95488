// The drum key of a digidrum sample, from how its energy lies in frequency.
#pragma once

#include <cstdint>

namespace ymscore {

// The General MIDI keys a sample can be given.
constexpr int bassdrum = 36, snare = 38, closedhihat = 42, crashcymbal = 49;

// The energy-weighted mean frequency of a sample's attack in Hz, played at
// rate samples a second: the centroid of the power spectrum (Hann window,
// its mean taken away, from 30 Hz up) of its first 40 ms (at most 2,048
// bytes). fourbit: each byte a chip level 0 to 15 (its low four bits),
// heard through the chip's 3 dB a level; otherwise an unsigned 8-bit
// level. -1 for a sample without sound (under two bytes, or one level
// throughout its attack).
double samplehz(const unsigned char *bytes, int32_t length, bool fourbit, double rate);

// Its key: a bass drum below 800 Hz, a snare below a fifth of the rate (and
// 4 kHz), above that a closed hi-hat, or a crash cymbal when it lasts 0.2 s
// or more. 0 for a sample without sound.
int samplekey(const unsigned char *bytes, int32_t length, bool fourbit, double rate);

}  // namespace ymscore
