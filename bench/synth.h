// Synthetic register dumps for the benchmarks and the timing script.
#pragma once

#include <cstdint>

// The largest input the converter accepts: 1,000,000 bytes, 71,428 frames.
// Every voice changes key in every frame, and every drum source strikes as
// often as it can (every other frame), so the output is the largest there
// is: 134 + 27 x 71,428 bytes. Fills image[0..1,000,000) and returns its size.
int32_t largestdump(unsigned char *image);

// A dump that plays like real music: held melody notes, a slower bass, an
// arpeggio that changes key in every frame for bars at a time, fading
// amplitudes and a drum hit every few frames. Fills 4 + 14 x frames bytes
// of image and returns that size.
int32_t typicaldump(unsigned char *image, int32_t frames);
