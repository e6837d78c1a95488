// A check of the notes of a MIDI file written under the sound rules,
// shared by the unit tests and the corpus tests.
#pragma once

#include <cstddef>
#include <string>

// Empty when, in every track, each key is released before it is struck
// again on its channel, no note ends at the tick it starts, nothing still
// sounds at the track's end, and each channel declares its bend range
// (RPN 0, data entry 2) before its first bend; and when every track, the
// tempo track too, ends at the same tick. Otherwise what is
// wrong, with the track and tick. The file's framing is midicheck's
// business, but nothing malformed is read past its end.
std::string soundcheck(const unsigned char *midi, std::size_t size);
