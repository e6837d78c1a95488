// The Standard MIDI File writer: fixed chunks, chunk framing and the
// note-change event. Every byte of the output goes through put().
#include <cstdlib>
#include <cstring>

#include "ymscore.h"

unsigned char midbuf[midcap];

namespace {

// The one place that appends bytes. The buffer is sized for the largest
// output an accepted input can give, so the bound never trips in practice;
// if it ever did, stopping beats writing past the end.
void put(runstate &rs, const unsigned char *bytes, std::size_t count) {
  if (count > std::size_t(midbuf + midcap - rs.cur)) {
    std::printf("Output Error. The MIDI file would exceed %d bytes \n", int(midcap));
    std::exit(1);
  }
  std::memcpy(rs.cur, bytes, count);
  rs.cur += count;
}

// A MIDI data byte has no top bit: anything that does not fit is 127.
unsigned char databyte(int32_t value) {
  unsigned low = uint32_t(value) & 0xFF;
  return static_cast<unsigned char>(low > 127 ? 127 : low);
}

}  // namespace

void headerchunk(runstate &rs) {
  static const unsigned char head[41] = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 5, 0, 0x20,          // format 1, 5 tracks, 32 ticks
      'M', 'T', 'r', 'k', 0, 0, 0, 0x13,                             // tempo track, 19 bytes
      0, 0xFF, 0x58, 4, 3, 2, 0x18, 8,                               // time signature 3/4
      0, 0xFF, 0x51, 3, 0x09, 0x27, 0xC0,                            // 600,000 us per quarter
      0, 0xFF, 0x2F, 0};                                             // end of track
  put(rs, head, sizeof head);
}

void beginchunk(runstate &rs) {
  static const unsigned char mtrk[8] = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
  put(rs, mtrk, sizeof mtrk);
  rs.lenpos = rs.cur - 4;
}

void voiceopening(runstate &rs, int ch, int32_t program) {
  const unsigned char open[12] = {0, 0xFF, 0x03, 1, 'A',                     // track name "A"
                                  0, static_cast<unsigned char>(0xC0 + ch), databyte(program),
                                  0, static_cast<unsigned char>(0x90 + ch), 0, 0};  // running status
  put(rs, open, sizeof open);
}

void drumopening(runstate &rs) {
  static const unsigned char open[9] = {0, 0xFF, 0x03, 1, 'A', 0, 0x99, 0, 0};
  put(rs, open, sizeof open);
}

namespace {

// Variable-length delta of one to three bytes into out; returns its size.
// A delta never exceeds 71,427 frames, so three bytes always do.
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

// Under the running note-on status: release old, then strike key.
void notechange(runstate &rs, int32_t d, int old, int key, int velocity) {
  unsigned char bytes[8];
  int n = encodedelta(bytes, d);
  bytes[n++] = static_cast<unsigned char>(old);
  bytes[n++] = 0;
  bytes[n++] = 0;
  bytes[n++] = static_cast<unsigned char>(key);
  bytes[n++] = static_cast<unsigned char>(velocity);
  put(rs, bytes, std::size_t(n));
}

void endchunk(runstate &rs) {
  static const unsigned char eot[4] = {0, 0xFF, 0x2F, 0};
  put(rs, eot, sizeof eot);
  uint32_t body = uint32_t(rs.cur - (rs.lenpos + 4));
  rs.lenpos[0] = static_cast<unsigned char>(body >> 24);
  rs.lenpos[1] = static_cast<unsigned char>(body >> 16);
  rs.lenpos[2] = static_cast<unsigned char>(body >> 8);
  rs.lenpos[3] = static_cast<unsigned char>(body);
}
