#include "fuzzcase.h"

#include <cstring>
#include <memory>

#include "../midicheck.h"
#include "core.h"

using namespace ymscore;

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

  options opt = classicoptions();
  for (int k = 0; k < 3; ++k) opt.program[k] = le32(head + 4 * k);
  const int rules = head[12];
  if (rules == 'y' || rules == 'Y') opt.drums = drumrule::classic;
  if (rules == 's' || rules == 'S') {
    opt = options();
    for (int k = 0; k < 3; ++k) opt.program[k] = le32(head + 4 * k);
    opt.drums = rules == 's' ? drumrule::noise : drumrule::none;
  }
  if (rules == 'n') {
    opt.drums = drumrule::noise;
    opt.release = true;
    opt.loops = 2;
  }
  const bool drums = opt.drums != drumrule::none;
  const bool sound = opt.notes == noterule::sound;

  // The file in a block of its own size, so that a read beyond it is
  // reported; the workspace is kept from case to case, as a context keeps
  // it.
  static workspace *ws = new workspace;
  std::unique_ptr<unsigned char[]> file(new unsigned char[imagesize > 0 ? imagesize : 1]);
  if (imagesize > 0) std::memcpy(file.get(), data + casehead, imagesize);
  runstate rs;
  rs.ws = ws;
  fault f = openimage(rs, file.get(), imagesize);
  if (f == fault::none) f = readdump(rs);
  int32_t length = 0;
  if (f == fault::none) length = convert(rs, opt, &f);
  if (f != fault::none) {
    if (length != 0) return "a refused file returned bytes";
    return "";  // a clear refusal is a sound end
  }

  if (length <= 0 || length > midcap || rs.cur != rs.base + length) return "length returned is not the bytes written";
  const unsigned char *const midbuf = rs.base;
  std::string why = midicheck(midbuf, std::size_t(length));
  if (!why.empty()) return why;

  // The largest output a dump can give: under the key rules 6 bytes a
  // frame for each voice track and 9 for the drum track, on top of the 134
  // fixed bytes, the names and the releases.
  const int64_t names = int64_t(std::strlen(rs.name) + std::strlen(rs.author) + std::strlen(rs.comment)) + 3 * 8;
  const int64_t bound = sound ? 4096 + names + int64_t(soundframebytes) * rs.n + int64_t(samplehitbytes) * rs.hits
                              : 134 + names + 27 * int64_t(rs.n) + 4 * 6;
  if (length > bound) return "output larger than the bound of its rules";

  // The chunks are known to fill the file: find each track's body.
  const unsigned char *chunk = midbuf + 14;
  chunk += 8 + be32(chunk + 4);  // the tempo track
  for (int k = 1; k < 5; ++k) {
    const unsigned char *body = chunk + 8;
    uint32_t n = be32(chunk + 4);
    const std::size_t name = 4 + std::size_t(body[3]);  // 00 FF 03 length, the name
    if (k <= 3 && (body[name + 1] != 0xC0 + k - 1 || body[name + 2] != programbyte(opt.program[k - 1])))
      return "track " + std::to_string(k) + " carries the wrong program byte";
    if (k == 4 && !drums && !sound) {
      static const unsigned char bare[13] = {0, 0xFF, 3, 1, 'A', 0, 0x99, 0, 0, 0, 0xFF, 0x2F, 0};
      if (n != sizeof bare || std::memcmp(body, bare, sizeof bare) != 0) return "drum hits with drums off";
    }
    chunk = body + n;
  }
  return "";
}
