// The song's beat from its registers, and the time of the file that
// follows from it: ticks a quarter note, and the tick of each frame.
//
// A quarter note lasts exactly a beat of B frames. One beat for the whole
// song: a tick is a frame and the division is B. Where the beat changes, the
// division is the least common multiple of the beats, and a section of beat
// B takes division / B ticks a frame, so that every frame still starts on a
// whole tick and no event moves in time.
#include <cmath>
#include <cstring>

#include "../core/core.h"

namespace ymscore {

namespace {

int32_t gcd(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

}  // namespace

bool findsongbeat(runstate &rs, const options &opt) {
  workspace &ws = *rs.ws;
  const int32_t n = rs.n;
  rs.beatread = true;
  rs.beat = beatfound();
  rs.division = 32;
  rs.ticks = nullptr;
  const std::size_t frames = std::size_t(n) + 1;
  // At most one start a channel in three frames: the gatherer passes over
  // quicker ones.
  const std::size_t cap = 4 * (std::size_t(n) / 3 + 2);
  if (!ws.onsetlist.reserve(cap)) return false;
  // The key of each period, as the sound rules hear it: 0 to 127. Kept
  // from one file to the next of the same clock, as the key tables are.
  int16_t *const keyof = ws.beatkeys;
  if (ws.beatkeysfor != ws.pitchfor) {
    keyof[0] = -1;
    for (int p = 1; p < 4096; ++p) {
      const double k = std::floor(ws.pitch[p] + 0.5);
      keyof[p] = int16_t(k >= 0 && k <= 127 ? k : -1);
    }
    ws.beatkeysfor = ws.pitchfor;
  }
  const std::size_t count = gatheronsets(rs.reg, keyof, n, ws.onsetlist.data, cap);
  // The finder's table of keys is all 0 between its calls: zeroed once, when
  // its room is made.
  const bool newroom = ws.beatroom.cap < finderroom;
  if (!ws.onsetstrength.reserve(count + 1) || !ws.beatroom.reserve(finderroom)) return false;
  if (newroom) std::memset(ws.beatroom.data, 0, repeatroom);
  double *const st = ws.onsetstrength.data;
  onsetstrengths(ws.onsetlist.data, count, st);
  unsigned char *const room = ws.beatroom.data;
  rs.beat = opt.beat > 0 || opt.meter > 0
                ? forcebeat(ws.onsetlist.data, st, count, n, rs.rate, opt.beat, opt.meter, room)
                : findbeat(ws.onsetlist.data, st, count, n, rs.rate, room);
  beatfound &b = rs.beat;
  if (!b.found) return true;
  // Rows that are not whole frames: parts ticks a frame, from the offset.
  if (b.parts > 1) {
    rs.division = b.section[0].beat;
    if (!ws.ticks.reserve(frames)) return false;
    int32_t *ticks = ws.ticks.data;
    for (int32_t i = 0; i <= n; ++i) ticks[i] = b.offset + i * b.parts;
    rs.ticks = ticks;
    return true;
  }
  // The division: the beats' least common multiple, as long as it stays a
  // 16-bit division and a section's ticks a frame stay below 128 (so that a
  // delta grows by one byte at most). Changes past that are left out.
  int32_t division = b.section[0].beat;
  int kept = 1;
  for (int s = 1; s < b.count; ++s) {
    const int32_t next = division / gcd(division, b.section[s].beat) * b.section[s].beat;
    bool fits = next <= 32767;
    for (int q = 0; q <= s && fits; ++q) fits = next / b.section[q].beat <= 127;
    if (!fits) break;
    division = next;
    kept = s + 1;
  }
  b.count = kept;
  rs.division = division;
  if (b.count == 1) return true;
  if (!ws.ticks.reserve(frames)) return false;
  int32_t *ticks = ws.ticks.data;
  int32_t tick = 0;
  for (int s = 0; s < b.count; ++s) {
    const int32_t from = b.section[s].frame, to = s + 1 < b.count ? b.section[s + 1].frame : n + 1;
    const int32_t step = division / b.section[s].beat;
    for (int32_t i = from; i < to; ++i, tick += step) ticks[i] = tick;
  }
  rs.ticks = ticks;
  return true;
}

}  // namespace ymscore
