// The Standard MIDI File writer: fixed chunks, chunk framing and the
// note-change event. Every byte of the output is claimed through claim().
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "ymscore.h"

// The largest file fills 1,928,690 bytes of midbuf, and the first touch of
// each 4 KiB page costs the system more than writing its bytes does. Aligned
// to 2 MiB, the buffer can be a single page where the system offers huge
// pages.
constexpr std::size_t hugepage = std::size_t(1) << 21;
alignas(hugepage) unsigned char midbuf[midcap];

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// Asked for before main, before anything near midbuf is touched. The page
// also covers the 97,152 bytes that follow midbuf; the advice does them no
// harm. Where huge pages are off, nothing changes.
[[maybe_unused]] const int hugepages = madvise(midbuf, hugepage, MADV_HUGEPAGE);
#endif

[[noreturn]] void overflow() {
  std::printf("Output Error. The MIDI file would exceed %d bytes \n", int(midcap));
  std::exit(1);
}

// The one place that appends bytes: claims the next count bytes at the
// write cursor and returns where they start. The buffer is sized for the
// largest output an accepted input can give, so the bound never trips in
// practice; if it ever did, stopping beats writing past the end.
unsigned char *claim(runstate &rs, std::size_t count) {
  unsigned char *at = rs.cur;
  if (at > midbuf + midcap - count) overflow();
  rs.cur = at + count;
  return at;
}

void put(runstate &rs, const unsigned char *bytes, std::size_t count) { std::memcpy(claim(rs, count), bytes, count); }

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

void endchunk(runstate &rs) {
  static const unsigned char eot[4] = {0, 0xFF, 0x2F, 0};
  put(rs, eot, sizeof eot);
  uint32_t body = uint32_t(rs.cur - (rs.lenpos + 4));
  rs.lenpos[0] = static_cast<unsigned char>(body >> 24);
  rs.lenpos[1] = static_cast<unsigned char>(body >> 16);
  rs.lenpos[2] = static_cast<unsigned char>(body >> 8);
  rs.lenpos[3] = static_cast<unsigned char>(body);
}
