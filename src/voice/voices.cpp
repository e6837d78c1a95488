// Voice tracks: every change of a tone channel's key becomes a note change.
#include "ymscore.h"

void voicetrack(runstate &rs, int ch) {
  const unsigned char *fine = rs.reg[2 * ch];
  const unsigned char *coarse = rs.reg[2 * ch + 1];
  const unsigned char *amplitude = rs.reg[8 + ch];
  int previous = 0;  // the key of the track's opening note-on
  int32_t delta = 0;
  for (int32_t i = 0; i < rs.n; ++i) {
    // The chip reads only the low four bits of a coarse period.
    int key = t[(coarse[i] & 0x0F) << 8 | fine[i]];
    if (key != previous) {
      notechange(rs, delta, previous, key, velocity(amplitude[i]));
      previous = key;
      delta = 0;
    }
    ++delta;
  }
}
