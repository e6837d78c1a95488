// Voice tracks: every change of a tone channel's key becomes a note change.
#include "core.h"

namespace ymscore {

namespace {

// Frames are taken in blocks: first the tone periods of a block, in a pass
// without branches that the compiler turns into vector code, then its key
// changes.
constexpr int32_t block = 4096;

}  // namespace

int32_t voicetrack(runstate &rs, int ch, bool release) {
  const unsigned char *fine = rs.reg[2 * ch];
  const unsigned char *coarse = rs.reg[2 * ch + 1];
  const unsigned char *amplitude = rs.reg[8 + ch];
  const int32_t *t = rs.ws->t;
  uint16_t *periods = rs.ws->periods;
  int previous = 0;  // the key of the track's opening note-on
  int loud = 0;      // the velocity it was struck with
  int32_t delta = 0;
  for (int32_t left = rs.n; left > 0; left -= block) {
    const int32_t count = left < block ? left : block, done = rs.n - left;
    // At most one event a frame, nine bytes at most (a delta of four where
    // ticks are several a frame): the cursor and the count stay in
    // registers for the block.
    if (!roomfor(rs, 9 * std::size_t(count))) return 0;  // never: the room was made for the worst case
    unsigned char *p = rs.cur;
    // The chip reads only the low four bits of a coarse period.
    for (int32_t i = 0; i < count; ++i) periods[i] = static_cast<uint16_t>((coarse[i] & 0x0F) << 8 | fine[i]);
    // The loop's state is its own, so that it stays in registers.
    withticks(rs, [&](auto deltaof) {
      unsigned char *q = p;
      int before = previous, velocity = loud;
      int32_t frames = delta;
      for (int32_t i = 0; i < count; ++i) {
        const int key = t[periods[i]];
        if (key != before) {
          velocity = velocities.v[amplitude[i]];
          q = putnotechange(q, deltaof(done + i, frames), before, key, velocity);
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
    fine += count;
    coarse += count;
    amplitude += count;
  }
  delta = ticksto(rs, rs.n, delta);
  return release ? releaselast(rs, delta, previous, loud) : delta;
}

}  // namespace ymscore
