// Drum emulation: a channel strikes when it starts to sound with its noise
// enabled; the key struck is the noise period plus 35.
#include "ymscore.h"

void drumtrack(runstate &rs, bool enabled) {
  if (!enabled) return;
  const unsigned char *noise = rs.reg[6];
  const unsigned char *mixer = rs.reg[7];
  bool armed[3] = {false, false, false};  // a source must lapse once before its first hit
  int previous = 0;
  int32_t delta = 0;
  for (int32_t i = 0; i < rs.n; ++i) {
    int key = noise[i] + 35;
    if (key > 127) key = 127;  // a data byte has no top bit
    for (int s = 0; s < 3; ++s) {
      int vel = velocity(rs.reg[8 + s][i]);
      bool sounding = vel != 0 && (mixer[i] & (0x08 << s)) != 0;
      if (!sounding) {
        armed[s] = true;
      } else if (armed[s]) {
        armed[s] = false;
        notechange(rs, delta, previous, key, vel);
        previous = key;
        delta = 0;
      }
    }
    ++delta;
  }
}
