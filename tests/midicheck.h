// A structural check of a MIDI file of the converter's shape, shared by the
// corpus test and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads a track's bytes without ever passing their end.
struct midireader {
  const unsigned char *p;
  std::size_t size, at = 0;
  bool more() const { return at < size; }
  int byte() { return at < size ? p[at++] : -1; }
  // A variable-length quantity of at most four bytes; -1 when malformed.
  long vlq() {
    long v = 0;
    for (int i = 0; i < 4; ++i) {
      int b = byte();
      if (b < 0) return -1;
      v = (v << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return v;
    }
    return -1;
  }
};

struct midistats {
  long noteons = 0;  // note-on events of every track, velocity 0 included
  int division = 0;  // ticks a quarter note
};

// Empty when the bytes are a format-1 file of four or five tracks (the
// drum track left out when it has no hit) at 1 to 32,767 ticks per quarter
// note whose chunks fill the file exactly, whose events are well
// formed under running status with no data byte above 127, and whose tracks
// each end with their end-of-track event; otherwise what is wrong.
std::string midicheck(const unsigned char *data, std::size_t size, midistats *stats = nullptr);
