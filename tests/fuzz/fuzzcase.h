// One fuzz case: the options of a conversion and an input taken from
// arbitrary bytes, read and converted through the public interface alone
// (ymscore.h), and everything it gives back checked. Shared by the fuzz
// target and the test that replays the kept cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The layout of a case (bytes missing from a short case count as zero):
//   byte 0   how the options are given, in its low two bits: 0 ymscore_defaults()
//            with the fields below; 1 NULL; 2 the fields below with the size of
//            byte 1; 3 ymscore_classic() untouched, with the size of byte 1.
//            Bit 2: the input passed as NULL when it is empty. Bit 3: a
//            second context converts the input before the shared one does.
//   byte 1   the size field for modes 2 and 3: 0 to 255 bytes (a size
//            above the struct's is a later caller's, which the library reads
//            as far as it knows)
//   bytes 2-4   the programs of channels A, B, C
//   bytes 5-14  notes, drums, tempo, release, loops, voices, beat, meter,
//            output, bare
//   byte 15  the size field of the info structs: below 0x80 all of it, else
//            the byte's low seven bits
//   bytes 16 on  the input, in a block of its own size
// Each field byte below 0xE0 is an ordinary value of its field (notes,
// drums and tempo the byte modulo 3, loops 1 + the byte modulo 4, output
// and bare the byte modulo 2, the others the byte itself); from 0xE0 on,
// one of 32 extremes (fuzzcase.cpp) that the field may or may not accept.
constexpr std::size_t casehead = 16;

// Empty when every call gave what the interface promises; otherwise what
// is wrong.
std::string fuzzcase(const uint8_t *data, std::size_t size);
