// Drum emulation: a channel strikes when it starts to sound with its mixer
// bit in the rule's state; the key struck is the noise period plus 35.
//
// On the chip a set mixer bit switches a channel's noise off. The classic
// rule strikes on a set bit, that is on channels that play without noise;
// the noise rule strikes on a clear one, where the chip plays noise.
#include "core.h"

namespace ymscore {

namespace {

// The sources A, B and C are bits 0, 1 and 2. A source sounds in a frame
// when its amplitude is not 0 and its mixer bit (0x08, 0x10 or 0x20) is
// set, once flip (0 or 0xFF) has been applied to the mixer.
inline unsigned sounding(unsigned mixer, unsigned a, unsigned b, unsigned c) {
  return (mixer >> 3) & (unsigned(a != 0) | unsigned(b != 0) << 1 | unsigned(c != 0) << 2);
}

// The key of every noise period: a data byte has no top bit, so it stops at 127.
constexpr bytetable drumkeytable() {
  bytetable table{};
  for (unsigned noise = 0; noise < 256; ++noise) table.v[noise] = static_cast<unsigned char>(noise + 35 > 127 ? 127 : noise + 35);
  return table;
}
constexpr bytetable drumkeys = drumkeytable();

// Frames are taken in blocks: first the sources that start to sound in
// each frame of a block, in a pass without branches that the compiler turns
// into vector code, then the hits.
constexpr int32_t block = 4096;

}  // namespace

int32_t drumtrack(runstate &rs, drumrule rule, bool release) {
  if (rule == drumrule::none) return tickof(rs, rs.n);
  const unsigned flip = rule == drumrule::noise ? 0xFF : 0;
  const unsigned char *noise = rs.reg[6];
  const unsigned char *mixer = rs.reg[7];
  const unsigned char *amplitude[3] = {rs.reg[8], rs.reg[9], rs.reg[10]};
  unsigned char *onsets = rs.ws->onsets;  // the sources that start to sound in each frame of a block
  // Under the classic rule the sources start unarmed, as if they had sounded
  // before frame 0; under the noise rule nothing sounds before the dump.
  unsigned sounded = rule == drumrule::classic ? 7 : 0;
  int previous = 0;
  int loud = 0;
  int32_t delta = 0;
  for (int32_t left = rs.n; left > 0; left -= block) {
    const int32_t count = left < block ? left : block, done = rs.n - left;
    // At most three events a frame, nine bytes at most each (a delta of
    // four where ticks are several a frame).
    if (!roomfor(rs, 27 * std::size_t(count))) return 0;  // never: the room was made for the worst case
    unsigned char *p = rs.cur;
    const unsigned char *a = amplitude[0], *b = amplitude[1], *c = amplitude[2];
    onsets[0] = static_cast<unsigned char>(sounding(mixer[0] ^ flip, a[0], b[0], c[0]) & ~sounded);
    for (int32_t i = 1; i < count; ++i)
      onsets[i] = static_cast<unsigned char>(sounding(mixer[i] ^ flip, a[i], b[i], c[i]) &
                                             ~sounding(mixer[i - 1] ^ flip, a[i - 1], b[i - 1], c[i - 1]));
    const int32_t last = count - 1;
    sounded = sounding(mixer[last] ^ flip, a[last], b[last], c[last]);

    // A hit for each source that starts to sound, in the order A, B, C.
    // The three sources are written out, and the loop's state is its own,
    // so that both stay in registers (the byte stores could alias an array
    // of level planes, or the state outside the loop).
    withticks(rs, [&](auto deltaof) {
      unsigned char *q = p;
      int before = previous, velocity = loud;
      int32_t frames = delta;
      for (int32_t i = 0; i < count; ++i) {
        if (unsigned strikes = onsets[i]; strikes != 0) {
          const int key = drumkeys.v[noise[i]];
          // The first hit of the frame releases the key before; the others
          // follow it at delta 0 and release its key.
          const unsigned char level = (strikes & 1) ? a[i] : (strikes & 2) ? b[i] : c[i];
          velocity = velocities.v[level];
          q = putnotechange(q, deltaof(done + i, frames), before, key, velocity);
          if ((strikes & 1) && (strikes & 2)) q = putnotechange(q, 0, key, key, velocity = velocities.v[b[i]]);
          if ((strikes & 4) && (strikes & 3)) q = putnotechange(q, 0, key, key, velocity = velocities.v[c[i]]);
          before = key;
          frames = 0;
        }
        ++frames;
      }
      p = q;
      previous = before;
      loud = velocity;
      delta = frames;
    });
    rs.cur = p;
    noise += count;
    mixer += count;
    for (const unsigned char *&stream : amplitude) stream += count;
  }
  delta = ticksto(rs, rs.n, delta);
  return release ? releaselast(rs, delta, previous, loud) : delta;
}

}  // namespace ymscore
