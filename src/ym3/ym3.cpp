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

// Whether the count bytes of m lie at offset at of the image.
bool bytesat(const unsigned char *image, int32_t len, int32_t at, const char *m, int32_t count) {
  return len >= at + count && std::memcmp(image + at, m, std::size_t(count)) == 0;
}

}  // namespace

fault notymkind(const unsigned char *image, int32_t len) {
  struct kind {
    int32_t at;
    const char *bytes;
    int32_t count;
    fault is;
  };
  // The signatures at the start of each kind of file (tar's after the
  // first member's name, mode, owner, size and so on: "ustar" at 257, in
  // the POSIX and the GNU forms alike).
  static const kind kinds[] = {
      {0, "PK\x03\x04", 4, fault::notymzip},         // a ZIP archive's first member
      {0, "PK\x05\x06", 4, fault::notymzip},         // an empty ZIP archive
      {0, "PK\x07\x08", 4, fault::notymzip},         // a spanned ZIP archive
      {0, "\x1F\x8B", 2, fault::notymgzip},
      {0, "7z\xBC\xAF\x27\x1C", 6, fault::notym7z},
      {0, "Rar!\x1A\x07", 6, fault::notymrar},        // RAR 1.5 to 4 (then 00) and 5 (then 01 00)
      {257, "ustar", 5, fault::notymtar},
      {0, "\xFD" "7zXZ\x00", 6, fault::notymxz},
      {0, "MThd", 4, fault::notymmidi},
  };
  for (const kind &k : kinds)
    if (bytesat(image, len, k.at, k.bytes, k.count)) return k.is;
  // bzip2: "BZh" and the block size, a digit 1 to 9.
  if (bytesat(image, len, 0, "BZh", 3) && len >= 4 && image[3] >= '1' && image[3] <= '9') return fault::notymbzip2;
  return fault::notym;
}

fault readdump(runstate &rs, bool bare) {
  if (magic(rs, "YM5!") || magic(rs, "YM6!")) return readym5(rs);
  if (magic(rs, "YMT1") || magic(rs, "YMT2") || magic(rs, "MIX1")) return fault::nodump;
  if (magic(rs, "YM4!")) return fault::ym4;
  rs.format = magic(rs, "YM2!")   ? ymformat::ym2
              : magic(rs, "YM3!") ? ymformat::ym3
              : magic(rs, "YM3b") ? ymformat::ym3b
                                  : ymformat::bare;
  if (rs.format == ymformat::bare && !bare) {
    const fault kind = notymkind(rs.image, rs.len);
    return rs.packed ? fault(int(kind) - int(fault::notym) + int(fault::holdsnotym)) : kind;
  }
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
