/*
 * Checks a MIDI file held in memory and returns the first problem found as text, or an empty
 * string when it passes. The entry point walks the chunks by their stored lengths and hands each
 * track body to a parser, which tracks sounding keys and bend setup per channel. The parser also
 * reports the track's end tick, so that all tracks can be held to the same length.
 */
#include "soundcheck.h"

#include <cstdint>

#include "midicheck.h"

namespace {

// What one track does to its channels.
struct channels {
  long struck[16][128];  // tick a sounding key was struck, -1 when silent
  int rpn[16][2];        // the parameter selected by CC 101 and CC 100
  bool declared[16];     // data entry 2 written to RPN 0
};

std::string at(int k, long tick, const std::string &what) {
  return "track " + std::to_string(k) + ", tick " + std::to_string(tick) + ": " + what;
}

std::string keyname(int key, int ch) { return "key " + std::to_string(key) + " on channel " + std::to_string(ch + 1); }

// The notes of one track body; *end is the tick of its end of track.
std::string track(int k, const unsigned char *body, std::size_t size, long *end) {
  // Static storage outlives the call, so the loops below must clear what the previous track left.
  static channels s;
  for (auto &row : s.struck)
    for (long &t : row) t = -1;
  // 127/127 is the null parameter: a data entry sent before any selection declares nothing.
  for (auto &r : s.rpn) r[0] = r[1] = 127;
  for (bool &d : s.declared) d = false;
  midireader r{body, size};
  int running = 0;
  long tick = 0;
  while (r.more()) {
    long d = r.vlq();
    if (d < 0) return at(k, tick, "malformed delta time");
    tick += d;
    int b = r.byte();
    if (b < 0) return at(k, tick, "event cut off");
    if (b == 0xFF) {
      int type = r.byte();
      long n = r.vlq();
      if (type < 0 || n < 0 || r.at + std::size_t(n) > size) return at(k, tick, "meta event cut off");
      r.at += std::size_t(n);
      if (type == 0x2F) {
        for (int ch = 0; ch < 16; ++ch)
          for (int key = 0; key < 128; ++key)
            if (s.struck[ch][key] >= 0)
              return at(k, tick, keyname(key, ch) + " still sounds at the end");
        *end = tick;
        return "";
      }
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {
      long n = r.vlq();
      if (n < 0 || r.at + std::size_t(n) > size) return at(k, tick, "system exclusive cut off");
      r.at += std::size_t(n);
      // System exclusive cancels running status; the next channel event needs its own status byte.
      running = 0;
      continue;
    }
    if (b >= 0x80) {
      if (b >= 0xF0) return at(k, tick, "system message in a track");
      running = b;
    } else {
      if (running == 0) return at(k, tick, "data byte without running status");
      // This byte is already the first data byte, so it is put back to be read again as a.
      --r.at;
    }
    const int kind = running & 0xF0, ch = running & 0x0F;
    const int a = r.byte();
    // Program change and channel pressure carry one data byte; reading a second would swallow the
    // next delta time.
    const int v = kind == 0xC0 || kind == 0xD0 ? 0 : r.byte();
    if (a < 0 || v < 0) return at(k, tick, "channel event cut off");
    if (a > 127 || v > 127) return at(k, tick, "data byte above 127");
    if (kind == 0x90 && v > 0) {
      if (s.struck[ch][a] >= 0) return at(k, tick, keyname(a, ch) + " struck again while it sounds");
      s.struck[ch][a] = tick;
    } else if (kind == 0x80 || kind == 0x90) {
      if (s.struck[ch][a] == tick) return at(k, tick, keyname(a, ch) + " ends where it starts");
      s.struck[ch][a] = -1;
    } else if (kind == 0xB0) {
      if (a == 101) s.rpn[ch][0] = v;
      if (a == 100) s.rpn[ch][1] = v;
      // CC 101 = 0, CC 100 = 0, then CC 6 = 2 permits bends; a later CC 6 with another value
      // withdraws that.
      if (a == 6 && s.rpn[ch][0] == 0 && s.rpn[ch][1] == 0) s.declared[ch] = v == 2;
    } else if (kind == 0xE0) {
      if (!s.declared[ch]) return at(k, tick, "a bend on channel " + std::to_string(ch + 1) + " before its bend range");
    }
  }
  return at(k, tick, "no end of track");
}

uint32_t be32(const unsigned char *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

std::string soundcheck(const unsigned char *midi, std::size_t size) {
  if (size < 14 || midi[0] != 'M' || midi[1] != 'T' || midi[2] != 'h' || midi[3] != 'd') return "no header chunk";
  const int tracks = midi[10] << 8 | midi[11];
  // The stored length excludes the 8 bytes of tag and length, so a length of 6 puts the first
  // track at 14.
  std::size_t pos = 8 + std::size_t(be32(midi + 4));
  if (pos > size) return "header chunk cut off";
  long last = -1;
  for (int k = 0; k < tracks; ++k) {
    // pos never exceeds size here, so the unsigned subtraction cannot wrap.
    if (size - pos < 8 || midi[pos] != 'M' || midi[pos + 1] != 'T' || midi[pos + 2] != 'r' || midi[pos + 3] != 'k')
      return "track " + std::to_string(k) + " missing";
    const std::size_t n = be32(midi + pos + 4);
    if (n > size - pos - 8) return "track " + std::to_string(k) + " cut off";
    long end = 0;
    std::string why = track(k, midi + pos + 8, n, &end);
    if (!why.empty()) return why;
    if (last >= 0 && end != last)
      return "track " + std::to_string(k) + " ends at tick " + std::to_string(end) + ", the one before at " +
             std::to_string(last);
    last = end;
    pos += 8 + n;
  }
  return "";
}
