// A square-wave model of the chip's three tone channels, straight from the
// register values: no noise, no envelope shapes, no timer effects.
#include <cmath>

#include "likeness.h"

double levelamp(int level) { return level <= 0 ? 0 : std::pow(10.0, -3.0 * (15 - level) / 20.0); }

double framerate(const runstate &rs) { return rs.rate == 0 ? 50.0 : double(rs.rate); }

double chipclock(const runstate &rs) { return rs.clock == 0 ? 2000000.0 : double(rs.clock); }

// Channel c sounds in frame i when its tone is on in the mixer (register 7,
// bit c clear), its level is not 0 (the envelope bit counts as 15) and its
// period is not 0; it plays clock / (16 period) Hz.
void chiptones(const runstate &rs, std::vector<tone> &out) {
  const double clock = chipclock(rs);
  for (int32_t i = 0; i < rs.frames; ++i) {
    for (int c = 0; c < 3; ++c) {
      if (rs.reg[7][i] & (1u << c)) continue;
      const unsigned a = rs.reg[8 + c][i];
      const int level = (a & 0x10) ? 15 : int(a & 15);
      const unsigned period = unsigned(rs.reg[2 * c + 1][i] & 15) << 8 | rs.reg[2 * c][i];
      if (level == 0 || period == 0) continue;
      const double f = clock / (16.0 * period);
      out.push_back({i, c, 69 + 12 * std::log2(f / 440), levelamp(level)});
    }
  }
}
