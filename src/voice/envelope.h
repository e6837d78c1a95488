// The chip's envelope generator, frame by frame, from the register planes.
#pragma once

#include <cstdint>

namespace ymscore {

// The level an envelope that repeats at an audible rate is written at: its
// waveform's fundamental lies between levels 12 and 13 of a square.
constexpr int buzzlevel = 13;

// The level a pure buzzer (tone off, the envelope repeating at buzzhz or
// more) is written at.
constexpr int buzzerlevel = 15;

// A repeat of this many hertz or more is heard as a pitch, not a tremolo.
constexpr double buzzhz = 30;

// The flags above the level (low four bits) of each frame's state.
constexpr unsigned char envbuzz = 0x10;  // repeats at buzzhz or more: the level is buzzlevel
constexpr unsigned char envdead = 0x20;  // a one-shot ended before the frame: silent throughout

// What the envelope does in each of frames 0 to n - 1, from r11, r12 and r13
// as stored (r13 = 0xFF: not written in that frame), a chip clocked at clock
// Hz (0 counts as 2,000,000) and rate frames a second (0 counts as 50). With
// ym2, the old drum format's rule: a written r13 sets the period to r11 and
// the shape to 10, and the period holds while r13 is not written.
//
// On entry state[i] is not 0 where the loudness of frame i is wanted: in
// the other frames the generator only runs on, and the level is 0 (a buzz
// and an ended one-shot are marked all the same).
// state[i]: the envelope's loudness in frame i as a level 0 to 15, the level
// whose energy is the envelope's mean energy over the frame (0 when that
// rounds below level 1), or buzzlevel with envbuzz where it repeats at
// buzzhz or more; envdead where a one-shot shape has reached 0 for good.
// tone[i]: where envbuzz is set, the tone period of the same pitch (16 EP
// for the saws, 32 EP for the triangles, at most 0xFFFF), 0 elsewhere.
void envelopeframes(const unsigned char *r11, const unsigned char *r12, const unsigned char *r13, int32_t n,
                    uint32_t clock, uint32_t rate, bool ym2, unsigned char *state, uint16_t *tone);

// The repeat frequency in Hz of shape (0 to 15) at period ep (0 counts as
// 1): clock / (256 ep) for the saws 8 and 12, clock / (512 ep) for the
// triangles 10 and 14, 0 for the shapes that do not repeat.
double envelopehz(int shape, uint32_t ep, uint32_t clock);

}  // namespace ymscore
