// The measure's own envelope generator, built from the datasheet's
// description of the chip as a counter, apart from the converter's: a
// measure that shared the converter's model could not find its mistakes.
//
// The generator steps every 16 EP clock cycles (EP = r12 r11, 0 counting
// as 1) through sixteen levels a ramp. A write of r13 (any value but 0xFF)
// restarts it on the shape in its low four bits: CONT, ATT, ALT, HOLD.
// The first ramp rises with ATT, falls without it. At its end: without
// CONT, level 0 for good; with HOLD, the ramp's last level held, flipped
// by ALT; otherwise a new ramp, in the other direction with ALT. The chip
// is run cycle by cycle in whole steps: each frame takes clock / rate
// cycles, the frames' borders rounded to whole cycles.
#include <cmath>

#include "likeness.h"


void chipenvelope(const runstate &rs, std::vector<envframe> &out) {
  const double clock = chipclock(rs), rate = framerate(rs);
  const bool ym2 = rs.format == ymformat::ym2;
  envgenerator g;
  g.restart(0);  // the chip after a reset: every register 0
  uint32_t ym2period = 0;
  out.assign(std::size_t(rs.frames), envframe{});
  for (int32_t i = 0; i < rs.frames; ++i) {
    const unsigned char r13 = rs.reg[13][i];
    if (r13 != 0xFF) {
      g.restart(ym2 ? 10 : r13 & 15);
      if (ym2) ym2period = rs.reg[11][i];
    }
    uint32_t ep = ym2 ? ym2period : uint32_t(rs.reg[12][i]) << 8 | rs.reg[11][i];
    if (ep == 0) ep = 1;
    const uint64_t steplength = 16ull * ep;
    const uint64_t from = uint64_t(std::llround(i * clock / rate)), to = uint64_t(std::llround((i + 1) * clock / rate));
    uint64_t left = to - from;
    double energy = 0;
    while (left > 0) {
      const double a = levelamp(g.level());
      if (g.holding) {
        energy += a * a * double(left);
        break;
      }
      const uint64_t take = std::min(left, steplength - std::min(g.into, steplength));
      energy += a * a * double(take);
      left -= take;
      g.into += take;
      if (g.into >= steplength) {
        g.into = 0;
        g.advance();
      }
    }
    envframe &f = out[std::size_t(i)];
    f.amp = to > from ? std::sqrt(energy / double(to - from)) : 0;
    if (g.cont && !g.hold) {
      const int cycle = g.alt ? 32 : 16;
      f.hz = clock / (double(steplength) * cycle);
      f.timbre = g.alt ? 2 : 1;
    }
  }
}
