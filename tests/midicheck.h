// A structural check of a MIDI file of the converter's shape, shared by the
// corpus test and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct midistats {
  long noteons = 0;  // note-on events of every track, velocity 0 included
};

// Empty when the bytes are a format-1 file of five tracks at 32 ticks per
// quarter note whose chunks fill the file exactly, whose events are well
// formed under running status with no data byte above 127, and whose tracks
// each end with their end-of-track event; otherwise what is wrong.
std::string midicheck(const unsigned char *data, std::size_t size, midistats *stats = nullptr);
