/*
 * Walks the file once, front to back, and stops at the first fault, returned as text; an empty
 * string means success at both levels. The fixed header gives the track count, then each chunk's
 * body goes to a reader bounded by that chunk's own length, so an event cannot borrow bytes from
 * the next chunk. Counts gathered before a fault stay in the caller's stats.
 */
#include "midicheck.h"

namespace {

uint32_t be32(const unsigned char *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

std::string track(const unsigned char *body, std::size_t size, midistats *stats) {
  midireader r{body, size};
  // 0 means no status to repeat, as real ones are 0x80 or more.
  int running = 0;
  while (r.more()) {
    if (r.vlq() < 0) return "malformed delta time";
    int b = r.byte();
    if (b < 0) return "event cut off after its delta";
    if (b == 0xFF) {
      int type = r.byte();
      long n = r.vlq();
      if (type < 0 || n < 0 || r.at + std::size_t(n) > size) return "meta event cut off";
      r.at += std::size_t(n);
      if (type == 0x2F) return r.more() ? "events after end of track" : (n == 0 ? "" : "end of track with data");
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {
      long n = r.vlq();
      if (n < 0 || r.at + std::size_t(n) > size) return "system exclusive cut off";
      r.at += std::size_t(n);
      running = 0;
      continue;
    }
    int status = running;
    if (b >= 0x80) {
      if (b >= 0xF0) return "system message in a track";
      status = running = b;
    } else {
      if (status == 0) return "data byte without running status";
      // Puts the byte back so the loop below reads it as data: after 90 3C 40, the bytes 00 3C 00
      // are a delta and a second note-on.
      --r.at;
    }
    int kind = status & 0xF0;
    int count = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    for (int i = 0; i < count; ++i) {
      int d = r.byte();
      if (d < 0) return "channel event cut off";
      if (d > 127) return "data byte above 127";
    }
    if (kind == 0x90 && stats) ++stats->noteons;
  }
  return "track without end of track";
}

}  // namespace

std::string midicheck(const unsigned char *data, std::size_t size, midistats *stats) {
  // Ends with the track count's high byte, so data[11] alone holds the count.
  static const unsigned char head[11] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0};
  if (size < 14) return "shorter than a header chunk";
  for (int i = 0; i < 11; ++i)
    if (data[i] != head[i]) return "header chunk is not format 1";
  const int tracks = data[11];
  if (tracks != 4 && tracks != 5) return "header chunk does not give 4 or 5 tracks";
  const int division = data[12] << 8 | data[13];
  if (division == 0 || division > 32767) return "division is not 1 to 32767 ticks a quarter note";
  if (stats) stats->division = division;
  std::size_t at = 14;
  for (int k = 0; k < tracks; ++k) {
    // at never exceeds size, so the subtraction cannot wrap; the length test below relies on this
    // too.
    if (size - at < 8) return "track chunk " + std::to_string(k) + " missing";
    if (data[at] != 'M' || data[at + 1] != 'T' || data[at + 2] != 'r' || data[at + 3] != 'k')
      return "chunk " + std::to_string(k) + " is not MTrk";
    uint32_t n = be32(data + at + 4);
    at += 8;
    if (n > size - at) return "chunk " + std::to_string(k) + " runs past the end of the file";
    std::string why = track(data + at, n, stats);
    if (!why.empty()) return "track " + std::to_string(k) + ": " + why;
    at += n;
  }
  return at == size ? "" : "bytes after the last track";
}
