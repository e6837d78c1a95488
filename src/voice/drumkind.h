// The drum key of a digidrum sample, from how its energy lies in frequency.
#pragma once

#include <cstdint>

namespace ymscore {

// The General MIDI keys a sample can be given.
constexpr int bassdrum = 36, snare = 38, closedhihat = 42, crashcymbal = 49;

// The energy-weighted mean frequency of a sample in Hz at rate samples a
// second: from the energy of the signal, its mean taken away, and that of
// its steps from sample to sample, which a sine of f Hz gives in the ratio
// 2 - 2 cos(2 pi f / rate). fourbit: each byte a chip level 0 to 15 (its
// low four bits), heard through the chip's 3 dB a level; otherwise an
// unsigned 8-bit level. -1 for a sample without sound (under two bytes, or
// one level throughout).
double samplehz(const unsigned char *bytes, int32_t length, bool fourbit, double rate);

// Its key: a bass drum below 450 Hz, a snare below 1,250 Hz, above that a
// closed hi-hat, or a crash cymbal when it lasts 0.2 s or more. 0 for a
// sample without sound.
int samplekey(const unsigned char *bytes, int32_t length, bool fourbit, double rate);

}  // namespace ymscore
