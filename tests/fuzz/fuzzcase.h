// One fuzz case: answers and an input image taken from arbitrary bytes,
// converted, and the output checked. Shared by the fuzz target and the
// test that replays the kept cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The layout of a case:
//   bytes 0-3, 4-7, 8-11  program numbers 1 to 3, little-endian
//   byte 12               the rules: 'y' or 'Y' the dialogue's with drums; 's' the
//                         sound rules with drums, 'S' without; 'n' the key rules with
//                         the noise drums, release and two loops; anything else the
//                         dialogue's without drums
//   bytes 13 on           the file as read: an archive is unpacked, then the image is
//                         read as the reader reads any file
// Bytes missing from a short case count as zero. A case whose file is
// larger than the load accepts is not converted.
constexpr std::size_t casehead = 13;

// Empty when the conversion gave a sound file; otherwise what is wrong.
std::string fuzzcase(const uint8_t *data, std::size_t size);
