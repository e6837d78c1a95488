#include "synth.h"

#include <cstring>

namespace {

// Register k's value in frame i of an image of n frames.
unsigned char &reg(unsigned char *image, int32_t n, int k, int32_t i) { return image[4 + k * n + i]; }

void period(unsigned char *image, int32_t n, int ch, int32_t i, int p) {
  reg(image, n, 2 * ch, i) = static_cast<unsigned char>(p & 0xFF);
  reg(image, n, 2 * ch + 1, i) = static_cast<unsigned char>(p >> 8);
}

}  // namespace

int32_t largestdump(unsigned char *image) {
  const int32_t size = 1000000, n = (size - 4) / 14;
  std::memset(image, 0, size);
  std::memcpy(image, "YM3!", 4);
  for (int32_t i = 0; i < n; ++i) {
    // The drum sources start unarmed, so they lapse in even frames and all
    // three strike in odd ones: three hits every other frame.
    bool strike = i % 2 == 1;
    for (int ch = 0; ch < 3; ++ch) {
      // Periods 59 to 464 give keys 61 to 96 and periods 492 to 2,625 keys
      // 31 to 59, so alternating between the two ranges changes key in
      // every frame. Now and then the coarse value has high bits set, which
      // the chip ignores.
      int p = strike ? 59 + (i * 7 + ch * 101) % 406 : 492 + (i * 13 + ch * 577) % 2134;
      period(image, n, ch, i, p);
      if (i % 5 == ch) reg(image, n, 2 * ch + 1, i) |= 0x30;
      // Amplitudes 1 to 31 when the drums strike, 0 to 31 in between.
      reg(image, n, 8 + ch, i) = static_cast<unsigned char>(strike ? 1 + (i / 2 + ch * 5) % 31 : (i + ch * 3) % 32);
    }
    reg(image, n, 7, i) = strike ? 0x38 : 0x07;
    reg(image, n, 6, i) = static_cast<unsigned char>(i * 13);  // drum keys 35 to 127, and above
  }
  return size;
}

int32_t typicaldump(unsigned char *image, int32_t frames) {
  const int32_t n = frames, size = 4 + 14 * n;
  std::memset(image, 0, std::size_t(size));
  std::memcpy(image, "YM3!", 4);
  // Periods of a minor scale over three octaves, from low to high.
  static const int scale[21] = {1136, 1012, 956, 851, 758, 716, 638, 568, 506, 478, 426,
                                379,  358,  319, 284, 253, 239, 213, 190, 179, 159};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  int melody = 10, bass = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t beat = i % 8, bar = i / 64;
    if (beat == 0 || beat == 4) melody = 7 + int(next(14));   // a new note every 4 frames
    if (beat == 0 && i % 16 == 0) bass = int(next(7));        // the bass every 16
    period(image, n, 0, i, scale[melody]);
    period(image, n, 1, i, scale[bass] * 2);
    reg(image, n, 8, i) = static_cast<unsigned char>(15 - (i % 4) * 2);
    reg(image, n, 9, i) = static_cast<unsigned char>(12 - (i % 16) / 2);
    if (bar % 4 == 3) {
      // An arpeggio over the bass note: a new key in every frame.
      static const int chord[3] = {0, 2, 4};
      period(image, n, 2, i, scale[bass + chord[i % 3] + 7]);
      reg(image, n, 10, i) = 10;
    } else {
      // A drum on channel C every six frames: noise on, a short loud burst.
      bool hit = i % 6 < 2;
      period(image, n, 2, i, scale[bass + 7]);
      reg(image, n, 10, i) = static_cast<unsigned char>(hit ? 15 : 6);
      // Channel C's noise bit on for the hit; channel A's too on every fourth.
      reg(image, n, 7, i) = static_cast<unsigned char>(!hit ? 0x00 : i % 24 < 2 ? 0x28 : 0x20);
      reg(image, n, 6, i) = static_cast<unsigned char>(hit ? 1 + (i / 6) % 4 * 6 : 0);
    }
  }
  return size;
}
