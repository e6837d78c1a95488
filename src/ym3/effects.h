// The digidrums of a dump: which sample starts on which voice in which
// frame, at what rate, read from the effect bits the chip's planes leave
// out.
#pragma once

#include <cstdint>

namespace ymscore {

// A sample started on a voice (0 to 2) in a frame, played at rate samples
// a second from its first byte.
struct samplestart {
  int32_t frame;
  int32_t sample;
  float rate;
  int32_t voice;
};

// Where a file's digidrum sample lies in the image.
struct samplespan {
  uint32_t offset, length;
};

// The timer of an effect slot: 2,457,600 / (P x count) Hz with the
// prescaler P of code 1 to 7 (4, 10, 16, 50, 64, 100, 200); 0 where the
// code or the count is 0, which starts nothing.
double timerhz(int prescale, int count);

// The digidrums started in frames 0 to n - 1 of a YM5 or YM6 dump whose
// sixteen registers a frame start at data, avail bytes being there:
// register r of frame f at data[r n + f] when interleaved, data[16 f + r]
// otherwise (bytes past avail read as 0). A slot starts one where its
// voice bits (5 and 4 of r1 or r3) are not 0 and it codes a digidrum (in
// YM5 slot 2 always, in YM6 where bits 7 and 6 are 01), its timer runs
// (prescaler in bits 7 to 5 of r6 or r8, count in r14 or r15) and the
// sample number (the low five bits of the voice's amplitude) is below
// drums. Fills out (room for 2 n) in frame order, returns how many.
int32_t findsamplestarts(const unsigned char *data, uint64_t avail, bool interleaved, bool ym6, int32_t n,
                         int32_t drums, samplestart *out);

}  // namespace ymscore
