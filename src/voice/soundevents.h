// What the two tracks of the sound rules share: the loudness curve and the
// gathering of one frame's events under running status.
#pragma once

#include "core.h"

namespace ymscore {
// The plane the sound rules read for channel ch, into ws.codes (n + 2
// values: the period in the low twelve bits, the level above, 0 where the
// channel does not sound; 0 and 1 after the last frame), and the exact
// pitch of each period in ws.finepitch, in 4,096ths of a semitone
// (src/voice/sound.cpp).
void soundcodes(runstate &rs, int ch);

namespace soundrules {

// round(127 x 10^(-3 (15 - L) / 40)) for L = 0 to 15: about 3 dB a level,
// the chip's own step.
constexpr unsigned char loudness[16] = {10, 11, 13, 16, 19, 23, 27, 32, 38, 45, 54, 64, 76, 90, 107, 127};


// A track's events gather in the workspace's eventbytes under running
// status and go out through putbytes a few hundred bytes at a time, so that
// a frame's events cost no call of their own. The buffer lies outside the
// writer: a writer that is a local of the track loop, whose address nothing
// takes, keeps its fields in registers, which the byte stores could not
// alias.
constexpr int eventcap = sizeof(workspace::eventbytes);

struct writer {
  runstate *rs = nullptr;
  const int32_t *ticks = nullptr; // the tick of each frame, or null where a tick is a frame
  int32_t last = 0;               // tick of the last event
  unsigned char *at = nullptr;    // next free byte of the gathering
  unsigned char *from = nullptr;  // its first byte
  unsigned char status = 0;       // the running status
};

inline void flush(writer &w) {
  putbytes(*w.rs, w.from, int(w.at - w.from));
  w.at = w.from;
}

inline writer startwriter(runstate &rs, unsigned char status) {
  writer w;
  w.rs = &rs;
  w.at = w.from = rs.ws->eventbytes;
  w.ticks = rs.ticks;
  w.status = status;
  return w;
}

// Room for count more bytes (at most 64), checked once for the few events
// that follow rather than for each.
inline void room(writer &w, int count) {
  if (w.at > w.from + eventcap - count) flush(w);
}

// A channel event with two data bytes (both below 128) after its delta
// byte, in room made for it: at most four bytes. The status byte is stored
// either way and kept only where the running status changes: no branch on
// it.
inline void eventafter(writer &w, int32_t delta, unsigned char status, int a, int b) {
  unsigned char *p = w.at;
  p[0] = static_cast<unsigned char>(delta);
  p[1] = status;
  p += status != w.status;
  p[1] = static_cast<unsigned char>(a);
  p[2] = static_cast<unsigned char>(b);
  w.status = status;
  w.at = p + 3;
}

// The event in the given frame: at most eight bytes, a delta in frames
// never exceeding maxframes (below 2^21) taking three, and four at most
// where ticks are several a frame (below 128, so that a delta gains a byte
// at most).
inline void event(writer &w, int32_t frame, unsigned char status, int a, int b) {
  const int32_t tick = w.ticks != nullptr ? w.ticks[frame] : frame;
  int32_t d = tick - w.last;
  w.last = tick;
  if (d > 127) {  // rare: a long rest before the event
    if (d > 2097151) *w.at++ = static_cast<unsigned char>((d >> 21 & 0x7F) | 0x80);
    if (d > 16383) *w.at++ = static_cast<unsigned char>((d >> 14 & 0x7F) | 0x80);
    *w.at++ = static_cast<unsigned char>((d >> 7 & 0x7F) | 0x80);
    d &= 0x7F;
  }
  eventafter(w, d, status, a, b);
}

// The end of the track at tick n, after what is gathered.
inline void finish(writer &w) {
  flush(w);
  endchunkafter(*w.rs, tickof(*w.rs, w.rs->n) - w.last);
}

// A writer straight into the output, for a track whose worst case is
// known to fit at the cursor (checked once, before the track): no room
// checks and no gathering. The tick of a frame is given by the caller, so
// that a track loop made for a tick a frame reads no map.
struct direct {
  unsigned char *at = nullptr;  // the output's cursor, held here until the end
  int32_t last = 0;             // tick of the last event
  unsigned char status = 0;     // the running status
};

inline direct startdirect(runstate &rs, unsigned char status) {
  direct w;
  w.at = rs.cur;
  w.status = status;
  return w;
}

inline void room(direct &, int) {}

// The event at the given tick: as event() above.
inline void eventat(direct &w, int32_t tick, unsigned char status, int a, int b) {
  int32_t d = tick - w.last;
  w.last = tick;
  unsigned char *p = w.at;
  if (d > 127) {  // rare: a long rest before the event
    if (d > 2097151) *p++ = static_cast<unsigned char>((d >> 21 & 0x7F) | 0x80);
    if (d > 16383) *p++ = static_cast<unsigned char>((d >> 14 & 0x7F) | 0x80);
    *p++ = static_cast<unsigned char>((d >> 7 & 0x7F) | 0x80);
    d &= 0x7F;
  }
  p[0] = static_cast<unsigned char>(d);
  p[1] = status;
  p += status != w.status;
  p[1] = static_cast<unsigned char>(a);
  p[2] = static_cast<unsigned char>(b);
  w.status = status;
  w.at = p + 3;
}

// The gathering writer with the tick given.
inline void eventat(writer &w, int32_t tick, unsigned char status, int a, int b) {
  int32_t d = tick - w.last;
  w.last = tick;
  if (d > 127) {
    if (d > 2097151) *w.at++ = static_cast<unsigned char>((d >> 21 & 0x7F) | 0x80);
    if (d > 16383) *w.at++ = static_cast<unsigned char>((d >> 14 & 0x7F) | 0x80);
    *w.at++ = static_cast<unsigned char>((d >> 7 & 0x7F) | 0x80);
    d &= 0x7F;
  }
  eventafter(w, d, status, a, b);
}

// The end of the track at tick end.
inline void finish(runstate &rs, direct &w, int32_t end) {
  rs.cur = w.at;
  endchunkafter(rs, end - w.last);
}

inline void finish(runstate &rs, writer &w, int32_t end) {
  flush(w);
  endchunkafter(rs, end - w.last);
}

}  // namespace soundrules
}  // namespace ymscore
