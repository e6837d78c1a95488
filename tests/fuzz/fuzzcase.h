// One fuzz case: answers and an input image taken from arbitrary bytes,
// converted, and the output checked. Shared by the fuzz target and the
// test that replays the kept cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The layout of a case:
//   bytes 0-3, 4-7, 8-11  program numbers 1 to 3, little-endian
//   byte 12               the drum key (drums on for 'y' and 'Y')
//   bytes 13 on           the input image, as the load would leave it
// Bytes missing from a short case count as zero. A case whose image is
// larger than the load accepts is not converted.
constexpr std::size_t casehead = 13;

// Empty when the conversion gave a sound file; otherwise what is wrong.
std::string fuzzcase(const uint8_t *data, std::size_t size);
