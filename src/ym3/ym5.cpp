// YM5! and YM6!: a big-endian header with the frame count, the chip's clock
// and frame rate, the loop frame, the digidrum samples and three names,
// then sixteen registers a frame.
#include <cstring>

#include "core.h"
#include "vectors.h"

namespace ymscore {

namespace {

uint32_t be16(const unsigned char *p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const unsigned char *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Registers 14 and 15 and the bits above the chip's own carry the format's
// effects (timer voices, digidrums): the chip reads a 4-bit coarse period,
// a 5-bit noise period and 5-bit amplitudes.
constexpr unsigned char chipbits[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                                        0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0xFF};

// A plane masked into another: vector code, made twice on x86-64 for AVX2
// (src/core/vectors.h).
[[gnu::always_inline]] inline void maskloop(const unsigned char *__restrict from, unsigned char *__restrict to,
                                            unsigned char mask, int32_t n) {
  for (int32_t i = 0; i < n; ++i) to[i] = from[i] & mask;
}

[[gnu::noinline]] void maskplain(const unsigned char *from, unsigned char *to, unsigned char mask, int32_t n) {
  maskloop(from, to, mask, n);
}
#ifdef YMSCORE_AVX2
[[gnu::noinline, YMSCORE_TARGET_AVX2]] void maskavx2(const unsigned char *from, unsigned char *to, unsigned char mask,
                                                     int32_t n) {
  maskloop(from, to, mask, n);
}
#endif

void maskplane(const unsigned char *from, unsigned char *to, unsigned char mask, int32_t n) {
#ifdef YMSCORE_AVX2
  if (hasavx2()) return maskavx2(from, to, mask, n);
#endif
  maskplain(from, to, mask, n);
}

// The NUL-terminated string at *pos, which moves past it; null when the
// image ends first.
const char *takestring(const runstate &rs, uint64_t *pos) {
  if (*pos >= uint64_t(rs.len)) return nullptr;
  const void *nul = std::memchr(rs.image + *pos, 0, std::size_t(uint64_t(rs.len) - *pos));
  if (nul == nullptr) return nullptr;
  const char *s = reinterpret_cast<const char *>(rs.image + *pos);
  *pos = uint64_t(static_cast<const unsigned char *>(nul) - rs.image) + 1;
  return s;
}

}  // namespace

fault readym5(runstate &rs) {
  const unsigned char *const image = rs.image;  // the file
  const uint64_t size = uint64_t(rs.len);
  if (size < 34 || std::memcmp(image + 4, "LeOnArD!", 8) != 0) return fault::damagedym;
  const uint64_t frames = be32(image + 12);
  const bool interleaved = (be32(image + 16) & 1) != 0;
  const uint32_t drums = be16(image + 20);
  rs.clock = be32(image + 22);
  rs.rate = be16(image + 26);
  const uint32_t loop = be32(image + 28);
  uint64_t pos = 34 + uint64_t(be16(image + 32));  // the extra data is skipped
  // The samples, where they lie, for the drums.
  if (!rs.ws->spans.reserve(drums)) return fault::nomemory;
  for (uint32_t d = 0; d < drums; ++d) {
    if (pos + 4 > size) return fault::damagedym;
    const uint32_t length = be32(image + pos);
    if (pos + 4 + length > size) return fault::damagedym;
    rs.ws->spans.data[d] = {uint32_t(pos + 4), length};
    pos += 4 + uint64_t(length);
  }
  const char *name = takestring(rs, &pos);
  const char *author = name ? takestring(rs, &pos) : nullptr;
  const char *comment = author ? takestring(rs, &pos) : nullptr;
  if (comment == nullptr) return fault::damagedym;

  // Registers 14 and 15 may be missing at the very end: two real files
  // stop a few bytes short of their last frame's. Registers 0 to 13 of
  // every frame must be there.
  const unsigned char *data = image + pos;  // frame by frame
  const uint64_t need = frames == 0 ? 0 : interleaved ? 14 * frames : 16 * (frames - 1) + 14;
  if (pos + need > size) return fault::damagedym;

  // Fourteen masked planes. Interleaved data already is planes: those
  // the masks leave alone are read where they lie, the others are masked
  // into the workspace. Frame by frame, register k of frame i goes to
  // planes[k * n + i].
  const auto n = int32_t(frames);  // 14 n fits ymcap, so n does too
  if (!rs.ws->planes.reserve(14 * std::size_t(n))) return fault::nomemory;
  unsigned char *const planes = rs.ws->planes.data;
  for (int k = 0; k < 14; ++k) {
    const unsigned char mask = chipbits[k];
    if (interleaved) {
      const unsigned char *plane = image + pos + std::size_t(k) * std::size_t(n);
      if (mask != 0xFF) {
        unsigned char *masked = planes + std::size_t(k) * std::size_t(n);
        maskplane(plane, masked, mask, n);
        plane = masked;
      }
      rs.reg[k] = plane;
    } else {
      unsigned char *plane = planes + std::size_t(k) * std::size_t(n);
      for (int32_t i = 0; i < n; ++i) plane[i] = data[16 * std::size_t(i) + std::size_t(k)] & mask;
      rs.reg[k] = plane;
    }
  }
  // The digidrums the effect bits start, which the masks threw away.
  rs.starts = 0;
  if (drums > 0 && n > 0) {
    if (!rs.ws->starts.reserve(2 * std::size_t(n))) return fault::nomemory;
    rs.starts = findsamplestarts(data, size - pos, interleaved, image[2] == '6', n, int32_t(drums), rs.ws->starts.data);
  }
  rs.fourbit = (be32(image + 16) & 4) != 0;
  rs.format = image[2] == '5' ? ymformat::ym5 : ymformat::ym6;
  rs.n = rs.frames = n;
  rs.loop = loop < uint32_t(n) ? int32_t(loop) : 0;
  rs.digidrums = int32_t(drums);
  rs.name = name;
  rs.author = author;
  rs.comment = comment;
  return fault::none;
}

}  // namespace ymscore
