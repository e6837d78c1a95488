// What the two tracks of the sound rules share: the loudness curve and the
// gathering of one frame's events under running status.
#pragma once

#include "ymscore.h"

namespace soundrules {

// round(127 x 10^(-3 (15 - L) / 40)) for L = 0 to 15: about 3 dB a level,
// the chip's own step.
constexpr unsigned char loudness[16] = {10, 11, 13, 16, 19, 23, 27, 32, 38, 45, 54, 64, 76, 90, 107, 127};

// The level a register value plays at: the low four bits, or the top level
// when the envelope bit is set.
inline int levelof(unsigned char value) { return (value & 0x10) != 0 ? 15 : value & 0x0F; }

// A track's events gather here under running status and go out through
// putbytes a few hundred bytes at a time, so that a frame's events cost no
// call of their own.
struct writer {
  runstate *rs = nullptr;
  int32_t last = 0;           // tick of the last event
  int count = 0;              // bytes gathered
  unsigned char status = 0;   // the running status
  unsigned char bytes[256];
};

inline void flush(writer &w) {
  putbytes(*w.rs, w.bytes, w.count);
  w.count = 0;
}

// A channel event with two data bytes (both below 128) in the given frame,
// after its delta: at most three bytes, a delta never exceeding maxframes
// (below 2^21).
inline void event(writer &w, int32_t frame, unsigned char status, int a, int b) {
  if (w.count > int(sizeof w.bytes) - 6) flush(w);
  unsigned char *p = w.bytes + w.count;
  const int32_t d = frame - w.last;
  if (d > 16383) *p++ = static_cast<unsigned char>((d >> 14 & 0x7F) | 0x80);
  if (d > 127) *p++ = static_cast<unsigned char>((d >> 7 & 0x7F) | 0x80);
  *p++ = static_cast<unsigned char>(d & 0x7F);
  if (status != w.status) *p++ = status;
  *p++ = static_cast<unsigned char>(a);
  *p++ = static_cast<unsigned char>(b);
  w.status = status;
  w.last = frame;
  w.count = int(p - w.bytes);
}

// The end of the track at tick n, after what is gathered.
inline void finish(writer &w) {
  flush(w);
  endchunkafter(*w.rs, w.rs->n - w.last);
}

}  // namespace soundrules
