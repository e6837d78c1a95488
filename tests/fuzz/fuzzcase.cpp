#include "fuzzcase.h"

#include <cstring>

#include "../midicheck.h"
#include "ymscore.h"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

int32_t le32(const uint8_t *p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

uint32_t be32(const unsigned char *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// What a program number becomes in the file: its low eight bits, or 127
// when those don't fit a data byte.
int programbyte(int32_t value) {
  int low = int(uint32_t(value) & 0xFF);
  return low > 127 ? 127 : low;
}

}  // namespace

std::string fuzzcase(const uint8_t *data, std::size_t size) {
  uint8_t head[casehead] = {};
  std::memcpy(head, data, size < casehead ? size : casehead);
  std::size_t imagesize = size > casehead ? size - casehead : 0;
  if (imagesize > std::size_t(ymcap)) return "";

  const int32_t program[3] = {le32(head), le32(head + 4), le32(head + 8)};
  const bool drums = head[12] == 'y' || head[12] == 'Y';

  // The image as the load leaves it; the unused rest of ymbuf is made
  // unreadable, so that a read beyond the file is reported.
  ASAN_UNPOISON_MEMORY_REGION(ymbuf, sizeof ymbuf);
  if (imagesize > 0) std::memcpy(ymbuf, data + casehead, imagesize);
  len = int32_t(imagesize);
  ASAN_POISON_MEMORY_REGION(ymbuf + imagesize, sizeof ymbuf - imagesize);

  runstate rs;
  int32_t length = convert(rs, program, drums);
  ASAN_UNPOISON_MEMORY_REGION(ymbuf, sizeof ymbuf);

  if (length <= 0 || length > midcap || rs.cur != midbuf + length) return "length returned is not the bytes written";
  std::string why = midicheck(midbuf, std::size_t(length));
  if (!why.empty()) return why;

  // The largest output an image can give: 6 bytes a frame for each voice
  // track and 9 for the drum track, on top of the 134 fixed bytes.
  int64_t frames = imagesize < 18 ? 0 : int64_t(imagesize - 4) / 14;
  if (length > 134 + 27 * frames) return "output larger than 134 + 27 bytes a frame";

  // The chunks are known to fill the file: find each track's body.
  const unsigned char *chunk = midbuf + 14;
  for (int k = 0; k < 5; ++k) {
    const unsigned char *body = chunk + 8;
    uint32_t n = be32(chunk + 4);
    if (k >= 1 && k <= 3 && body[7] != programbyte(program[k - 1]))
      return "track " + std::to_string(k) + " carries the wrong program byte";
    if (k == 4 && !drums) {
      static const unsigned char bare[13] = {0, 0xFF, 3, 1, 'A', 0, 0x99, 0, 0, 0, 0xFF, 0x2F, 0};
      if (n != sizeof bare || std::memcmp(body, bare, sizeof bare) != 0) return "drum hits with drums off";
    }
    chunk = body + n;
  }
  return "";
}
