// The register dump: which format the image is, and where its fourteen
// register planes lie.
#include <cstring>

#include "core.h"

namespace ymscore {

// The fourteen-plane layout: a four-byte header, then fourteen streams of
// N bytes, one per register. Trailing bytes are ignored (a YM3b file keeps
// its loop frame there).
void findstreams(runstate &rs) {
  rs.n = rs.frames = (rs.len - 4) / 14;  // truncates toward zero: 0 for any image under 18 bytes
  // Without a frame the planes are empty: they stay at the image's start,
  // which may be shorter than the header.
  for (int k = 0; k < 14; ++k) rs.reg[k] = rs.n == 0 ? rs.image : rs.image + 4 + k * rs.n;
}

namespace {

bool magic(const runstate &rs, const char *m) { return rs.len >= 4 && std::memcmp(rs.image, m, 4) == 0; }

}  // namespace

fault readdump(runstate &rs) {
  if (magic(rs, "YM5!") || magic(rs, "YM6!")) return readym5(rs);
  if (magic(rs, "YMT1") || magic(rs, "YMT2") || magic(rs, "MIX1")) return fault::nodump;
  if (magic(rs, "YM4!")) return fault::ym4;
  rs.format = magic(rs, "YM2!")   ? ymformat::ym2
              : magic(rs, "YM3!") ? ymformat::ym3
              : magic(rs, "YM3b") ? ymformat::ym3b
                                  : ymformat::bare;
  findstreams(rs);
  rs.clock = 2000000;
  rs.rate = 50;
  rs.loop = 0;
  rs.digidrums = 0;
  rs.name = rs.author = rs.comment = "";
  // A YM3b file names its loop frame in the four bytes after the planes,
  // little-endian.
  const int32_t at = 4 + 14 * rs.frames;
  if (rs.format == ymformat::ym3b && at + 4 <= rs.len) {
    const unsigned char *p = rs.image + at;
    uint32_t loop = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    rs.loop = loop < uint32_t(rs.frames) ? int32_t(loop) : 0;
  }
  return fault::none;
}

const char *formatname(ymformat f) {
  switch (f) {
    case ymformat::ym2: return "YM2";
    case ymformat::ym3: return "YM3";
    case ymformat::ym3b: return "YM3b";
    case ymformat::ym5: return "YM5";
    case ymformat::ym6: return "YM6";
    case ymformat::bare: break;
  }
  return "none";
}

}  // namespace ymscore
