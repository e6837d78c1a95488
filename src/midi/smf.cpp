// The Standard MIDI File writer: fixed chunks, chunk framing and the
// note-change event. Every byte of the output is claimed through claim().
#include <cstring>

#include "core.h"

namespace ymscore {

namespace {

// The one place that appends bytes: claims the next count bytes at the
// write cursor and returns where they start. The room is made for the
// largest output the input can give under its rules, so the bound never
// trips; if it ever did, the output is marked full and refused, and the
// bytes go over the start of the buffer rather than past its end. No claim
// is longer than the room always made (4,096 bytes and the names): one
// name, or one gathering of events.
unsigned char *claim(runstate &rs, std::size_t count) {
  unsigned char *at = rs.cur;
  if (count > std::size_t(rs.end - at)) {
    rs.full = true;
    at = rs.base;
  }
  rs.cur = at + count;
  return at;
}

void put(runstate &rs, const unsigned char *bytes, std::size_t count) { std::memcpy(claim(rs, count), bytes, count); }

}  // namespace

bool startoutput(runstate &rs, std::size_t size) {
  if (!rs.ws->mid.reservelarge(size)) return false;
  rs.base = rs.cur = rs.ws->mid.data;
  rs.end = rs.base + size;
  rs.lenpos = nullptr;
  rs.full = false;
  return true;
}

// A MIDI data byte has no top bit: anything that does not fit is 127.
unsigned char databyte(int32_t value) {
  unsigned low = uint32_t(value) & 0xFF;
  return static_cast<unsigned char>(low > 127 ? 127 : low);
}

void headerchunk(runstate &rs) {
  static const unsigned char head[14] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 5, 0, 0x20};  // format 1, 5 tracks, 32 ticks
  put(rs, head, sizeof head);
}

namespace {

// A meta event at delta 0 holding a string as stored: type, length as a
// variable-length quantity, the bytes. Nothing for an empty string.
void textevent(runstate &rs, unsigned char type, const char *text) {
  std::size_t n = std::strlen(text);
  if (n == 0) return;
  unsigned char head[3] = {0, 0xFF, type};
  put(rs, head, sizeof head);
  unsigned char size[5];
  int k = 0;
  for (int shift = 28; shift > 0; shift -= 7)
    if (n >> shift) size[k++] = static_cast<unsigned char>(((n >> shift) & 0x7F) | 0x80);
  size[k++] = static_cast<unsigned char>(n & 0x7F);
  put(rs, size, std::size_t(k));
  put(rs, reinterpret_cast<const unsigned char *>(text), n);
}

}  // namespace

// The names of the song, then the time signature and the tempo.
void tempotrack(runstate &rs, uint32_t tempo, int32_t end) {
  beginchunk(rs);
  textevent(rs, 0x03, rs.name);     // sequence name
  textevent(rs, 0x01, rs.author);   // text
  textevent(rs, 0x01, rs.comment);  // text
  const unsigned char body[15] = {
      0, 0xFF, 0x58, 4, 3, 2, 0x18, 8,                      // time signature 3/4
      0, 0xFF, 0x51, 3, static_cast<unsigned char>(tempo >> 16), static_cast<unsigned char>(tempo >> 8),
      static_cast<unsigned char>(tempo)};                   // microseconds per quarter note
  put(rs, body, sizeof body);
  endchunkafter(rs, end);
}

// One tick is one frame. At the dialogue's 600,000 us per quarter note and
// 32 ticks per quarter, a 50 Hz frame lasts 18.75 ms; the classic rule keeps
// that ratio for other rates, the frames rule makes a tick last one frame.
uint32_t tempoof(const runstate &rs, temporule rule) {
  uint64_t rate = rs.rate == 0 ? 50 : rs.rate;
  uint64_t whole = rule == temporule::classic ? 30000000 : 32000000;
  uint64_t tempo = (2 * whole + rate) / (2 * rate);  // nearest, a half rounding up
  return tempo > 0xFFFFFF ? 0xFFFFFF : uint32_t(tempo);
}

void beginchunk(runstate &rs) {
  static const unsigned char mtrk[8] = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
  put(rs, mtrk, sizeof mtrk);
  rs.lenpos = rs.cur - 4;
}

void trackname(runstate &rs, const char *name) { textevent(rs, 0x03, name); }

void voiceopening(runstate &rs, int ch, int32_t program) {
  const unsigned char open[7] = {0, static_cast<unsigned char>(0xC0 + ch), databyte(program),
                                 0, static_cast<unsigned char>(0x90 + ch), 0, 0};  // running status
  put(rs, open, sizeof open);
}

void drumopening(runstate &rs) {
  static const unsigned char open[4] = {0, 0x99, 0, 0};
  put(rs, open, sizeof open);
}

void putbytes(runstate &rs, const unsigned char *bytes, int count) { put(rs, bytes, std::size_t(count)); }

namespace {

// Variable-length delta of one to three bytes into out; returns its size.
// A delta never exceeds maxframes (1,198,372 < 2^21), so three bytes always do.
int encodedelta(unsigned char *out, int32_t d) {
  int n = 0;
  if (d > 16383) out[n++] = static_cast<unsigned char>(((d >> 14) & 0x7F) | 0x80);
  if (d > 127) out[n++] = static_cast<unsigned char>(((d >> 7) & 0x7F) | 0x80);
  out[n++] = static_cast<unsigned char>(d & 0x7F);
  return n;
}

}  // namespace

void writedelta(runstate &rs, int32_t d) {
  unsigned char bytes[3];
  put(rs, bytes, std::size_t(encodedelta(bytes, d)));
}

namespace {

// The five bytes that follow an event's delta: under the running note-on
// status, release old, then strike key.
void notebytes(unsigned char *p, int old, int key, int velocity) {
  p[0] = static_cast<unsigned char>(old);
  p[1] = 0;
  p[2] = 0;
  p[3] = static_cast<unsigned char>(key);
  p[4] = static_cast<unsigned char>(velocity);
}

}  // namespace

// Nearly every delta takes one byte, which makes the event six bytes long.
void notechange(runstate &rs, int32_t d, int old, int key, int velocity) {
  if (d <= 127) {
    unsigned char *p = claim(rs, 6);
    p[0] = static_cast<unsigned char>(d);
    notebytes(p + 1, old, key, velocity);
  } else {
    std::size_t size = d > 16383 ? 3 : 2;
    unsigned char *p = claim(rs, size + 5);
    encodedelta(p, d);
    notebytes(p + size, old, key, velocity);
  }
}

int32_t releaselast(runstate &rs, int32_t d, int key, int velocity) {
  if (velocity == 0) return d;
  writedelta(rs, d);
  const unsigned char off[2] = {static_cast<unsigned char>(key), 0};
  put(rs, off, sizeof off);
  return 0;
}

void endchunk(runstate &rs) { endchunkafter(rs, 0); }

void endchunkafter(runstate &rs, int32_t d) {
  writedelta(rs, d);
  static const unsigned char eot[3] = {0xFF, 0x2F, 0};
  put(rs, eot, sizeof eot);
  uint32_t body = uint32_t(rs.cur - (rs.lenpos + 4));
  rs.lenpos[0] = static_cast<unsigned char>(body >> 24);
  rs.lenpos[1] = static_cast<unsigned char>(body >> 16);
  rs.lenpos[2] = static_cast<unsigned char>(body >> 8);
  rs.lenpos[3] = static_cast<unsigned char>(body);
}

int32_t notesin(const unsigned char *midi, std::size_t size) {
  int32_t notes = 0;
  std::size_t at = 14;  // past the header chunk
  while (at + 8 <= size) {
    const std::size_t length = std::size_t(midi[at + 4]) << 24 | std::size_t(midi[at + 5]) << 16 |
                               std::size_t(midi[at + 6]) << 8 | midi[at + 7];
    std::size_t p = at + 8;
    const std::size_t end = length <= size - p ? p + length : size;
    unsigned status = 0;
    // The events: a delta, then a meta event, or a channel event under its
    // own or the running status (the writer makes no system exclusive).
    while (p < end) {
      while (p < end && (midi[p] & 0x80) != 0) ++p;
      if (++p >= end) break;
      if (midi[p] == 0xFF) {
        if (p + 2 >= end) break;
        std::size_t n = 0;
        p += 2;
        while (p < end && (midi[p] & 0x80) != 0) n = n << 7 | (midi[p++] & 0x7F);
        if (p >= end) break;
        n = n << 7 | midi[p++];
        p += n < end - p ? n : end - p;
        continue;
      }
      if ((midi[p] & 0x80) != 0) status = midi[p++];
      const unsigned kind = status & 0xF0;
      const std::size_t data = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
      if (p + data > end) break;
      if (kind == 0x90 && midi[p + 1] != 0) ++notes;
      p += data;
    }
    at = end;
  }
  return notes;
}

}  // namespace ymscore
