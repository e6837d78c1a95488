// A square-wave synthesizer for Standard MIDI Files: every program is a
// square wave, every note on a channel plays at the channel's bend,
// expression and volume. It hears what the measure compares and nothing
// else: note on and off, velocity, CC 7, CC 11, pitch bend with its RPN 0
// range, the tempo map. Drums (channel 10) are left out, as the chip model
// hears no noise.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "likeness.h"

namespace {

struct event {
  uint64_t tick;
  int32_t track;
  int32_t seq;
  unsigned char status, d1, d2;
  uint32_t tempo;  // for a tempo change (status 0xFF)
  double time = 0;
};

uint32_t be32(const unsigned char *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A variable-length quantity at *pos, below end; false when it runs past it.
bool vlq(const unsigned char *p, std::size_t end, std::size_t *pos, uint32_t *value) {
  uint32_t v = 0;
  for (int n = 0; n < 4; ++n) {
    if (*pos >= end) return false;
    const unsigned char b = p[(*pos)++];
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) {
      *value = v;
      return true;
    }
  }
  return false;
}

// The events of one track chunk p[0..size). A track that stops short plays
// up to where it stops.
void readtrack(const unsigned char *p, std::size_t size, int32_t track, std::vector<event> &out) {
  std::size_t pos = 0;
  uint64_t tick = 0;
  unsigned char running = 0;
  int32_t seq = 0;
  while (pos < size) {
    uint32_t delta;
    if (!vlq(p, size, &pos, &delta)) return;
    tick += delta;
    if (pos >= size) return;
    unsigned char status = p[pos];
    if (status & 0x80) {
      ++pos;
    } else {
      if (running == 0) return;  // a data byte with no status to run on
      status = running;
    }
    if (status == 0xFF) {
      if (pos >= size) return;
      const unsigned char type = p[pos++];
      uint32_t n;
      if (!vlq(p, size, &pos, &n) || n > size - pos) return;
      if (type == 0x2F) return;  // end of track
      if (type == 0x51 && n == 3) {
        const uint32_t tempo = uint32_t(p[pos]) << 16 | uint32_t(p[pos + 1]) << 8 | p[pos + 2];
        out.push_back({tick, track, seq++, 0xFF, 0, 0, tempo});
      }
      pos += n;
      running = 0;
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      uint32_t n;
      if (!vlq(p, size, &pos, &n) || n > size - pos) return;
      pos += n;
      running = 0;
      continue;
    }
    if (status >= 0xF0) return;  // system common or real-time bytes have no place in a file
    running = status;
    const int kind = status >> 4;
    const int databytes = (kind == 0xC || kind == 0xD) ? 1 : 2;
    if (size - pos < std::size_t(databytes)) return;
    const unsigned char d1 = p[pos] & 0x7F, d2 = databytes == 2 ? p[pos + 1] & 0x7F : 0;
    pos += std::size_t(databytes);
    if (kind == 0x8 || kind == 0x9 || kind == 0xB || kind == 0xE) out.push_back({tick, track, seq++, status, d1, d2, 0});
  }
}

struct channel {
  bool on[128];
  unsigned char vel[128];
  int sounding;
  int expression, volume, bend;
  double range;  // semitones each way
  int rpnmsb, rpnlsb, cents;
};

void resetcontrollers(channel &c) {
  c.expression = 127;
  c.bend = 8192;
  c.rpnmsb = c.rpnlsb = 127;
}

void apply(channel &c, const event &e) {
  const int kind = e.status >> 4;
  if (kind == 0x9 && e.d2 > 0) {
    if (!c.on[e.d1]) ++c.sounding;
    c.on[e.d1] = true;
    c.vel[e.d1] = e.d2;
  } else if (kind == 0x8 || kind == 0x9) {
    if (c.on[e.d1]) --c.sounding;
    c.on[e.d1] = false;
  } else if (kind == 0xE) {
    c.bend = e.d1 | e.d2 << 7;
  } else if (kind == 0xB) {
    switch (e.d1) {
      case 7: c.volume = e.d2; break;
      case 11: c.expression = e.d2; break;
      case 101: c.rpnmsb = e.d2; break;
      case 100: c.rpnlsb = e.d2; break;
      case 6:
        if (c.rpnmsb == 0 && c.rpnlsb == 0) c.range = e.d2 + c.cents / 100.0;
        break;
      case 38:
        if (c.rpnmsb == 0 && c.rpnlsb == 0) {
          c.cents = e.d2;
          c.range = std::floor(c.range) + e.d2 / 100.0;
        }
        break;
      case 121: resetcontrollers(c); break;
      case 120:
      case 123:
        std::memset(c.on, 0, sizeof c.on);
        c.sounding = 0;
        break;
      default: break;
    }
  }
}

}  // namespace

namespace {

// The file's channel events in time order, each with its time in seconds.
bool timedevents(const unsigned char *data, std::size_t size, std::vector<event> &events, const char **why) {
  if (size < 14 || std::memcmp(data, "MThd", 4) != 0 || be32(data + 4) < 6) {
    *why = "not a MIDI file";
    return false;
  }
  const unsigned division = unsigned(data[12]) << 8 | data[13];
  if (division == 0) {
    *why = "a MIDI file with no ticks per quarter note";
    return false;
  }
  // Seconds per tick: from the tempo for metrical time, fixed for SMPTE time.
  double smpte = 0;
  if (division & 0x8000) {
    const int fps = -int(int8_t(data[12]));
    const int ticks = data[13];
    if (fps <= 0 || ticks == 0) {
      *why = "a MIDI file with a bad time division";
      return false;
    }
    smpte = 1.0 / ((fps == 29 ? 29.97 : fps) * ticks);
  }
  std::size_t pos = 8 + be32(data + 4);
  int32_t track = 0;
  while (pos <= size && size - pos >= 8) {
    const uint32_t n = be32(data + pos + 4);
    const std::size_t body = pos + 8, avail = std::min<std::size_t>(n, size - body);
    if (std::memcmp(data + pos, "MTrk", 4) == 0) readtrack(data + body, avail, track++, events);
    pos = body + avail;
  }
  std::stable_sort(events.begin(), events.end(), [](const event &x, const event &y) {
    return x.tick != y.tick ? x.tick < y.tick : x.track != y.track ? x.track < y.track : x.seq < y.seq;
  });
  // The tempo map: 500,000 us a quarter note until the first change.
  double time = 0, pertick = smpte > 0 ? smpte : 500000e-6 / division;
  uint64_t last = 0;
  for (event &e : events) {
    time += double(e.tick - last) * pertick;
    last = e.tick;
    e.time = time;
    if (e.status == 0xFF && smpte == 0) pertick = e.tempo * 1e-6 / division;
  }
  return true;
}

}  // namespace

bool miditones(const unsigned char *data, std::size_t size, double rate, int32_t frames, std::vector<tone> &out,
               const char **why) {
  std::vector<event> events;
  if (!timedevents(data, size, events, why)) return false;

  // Every channel's state at the middle of each frame.
  static channel ch[16];
  for (channel &c : ch) {
    std::memset(&c, 0, sizeof c);
    resetcontrollers(c);
    c.volume = 100;
    c.range = 2;
  }
  std::size_t next = 0;
  for (int32_t i = 0; i < frames; ++i) {
    const double at = (i + 0.5) / rate;
    for (; next < events.size() && events[next].time <= at; ++next) {
      const event &e = events[next];
      if (e.status != 0xFF) apply(ch[e.status & 15], e);
    }
    for (int c = 0; c < 16; ++c) {
      if (c == 9 || ch[c].sounding == 0) continue;
      const channel &s = ch[c];
      const double shift = (s.bend - 8192) / 8192.0 * s.range;
      const double gain = std::pow(s.expression / 127.0, 2) * std::pow(s.volume / 127.0, 2);
      for (int k = 0; k < 128; ++k)
        if (s.on[k]) out.push_back({i, c, k + shift, std::pow(s.vel[k] / 127.0, 2) * gain});
    }
  }
  return true;
}

bool mididrums(const unsigned char *data, std::size_t size, std::vector<drumhit> &out, const char **why) {
  std::vector<event> events;
  if (!timedevents(data, size, events, why)) return false;
  out.clear();
  for (const event &e : events)
    if (e.status == 0x99 && e.d2 > 0) out.push_back({e.time, e.d1, e.d2});
  return true;
}
