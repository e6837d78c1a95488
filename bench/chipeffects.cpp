// The measure's own reading of the digidrums of YM5 and YM6 files, from
// the file's bytes as the format's description gives them, apart from the
// converter's reader: which voice plays a sample in which frame. While a
// voice plays a sample the player forces its tone and noise off.
//
// Each frame has two effect slots: slot 1 codes in the high nibble of r1,
// its timer prescaler in bits 7-5 of r6 and its count in r14; slot 2 in r3,
// r8 and r15. Bits 5-4 of the code name the voice (0: none). In YM5 slot 2
// is always a digidrum; in YM6 a slot is one where bits 7-6 of its code are
// 01. The timer runs at 2,457,600 / (P x count) Hz (P = 4, 10, 16, 50, 64,
// 100, 200 for prescaler 1 to 7; 0 starts nothing), one sample byte a tick;
// the sample is number v & 31 of the voice's amplitude byte v, if the file
// has that many. A voice counts as playing it in the frames whose middle
// comes before the sample's end.
#include <algorithm>
#include <cmath>

#include "likeness.h"

namespace {

uint32_t big(const unsigned char *p, int bytes) {
  uint32_t v = 0;
  for (int k = 0; k < bytes; ++k) v = v << 8 | p[k];
  return v;
}

}  // namespace

void chipsamples(const runstate &rs, std::vector<sampleplay> &plays) {
  plays.clear();
  const unsigned char *p = rs.image;
  const uint64_t size = uint64_t(rs.len);
  if (p == nullptr || size < 34 || (rs.format != ymformat::ym5 && rs.format != ymformat::ym6)) return;
  const bool ym6 = rs.format == ymformat::ym6;
  const uint32_t frames = big(p + 12, 4), attributes = big(p + 16, 4), drums = big(p + 20, 2);
  if (frames != uint32_t(rs.frames)) return;
  uint64_t at = 34 + big(p + 32, 2);
  std::vector<uint32_t> length;
  std::vector<uint64_t> offset;
  for (uint32_t d = 0; d < drums && at + 4 <= size; ++d) {
    length.push_back(big(p + at, 4));
    offset.push_back(at + 4);
    at += 4 + length.back();
  }
  for (int s = 0; s < 3 && at < size; ++s) {
    while (at < size && p[at] != 0) ++at;
    ++at;
  }
  const bool planar = attributes & 1;
  auto reg = [&](int r, uint32_t f) -> unsigned {
    const uint64_t k = at + (planar ? uint64_t(r) * frames + f : 16 * uint64_t(f) + r);
    return k < size ? p[k] : 0;
  };
  static const int prescale[8] = {0, 4, 10, 16, 50, 64, 100, 200};
  for (uint32_t f = 0; f < frames; ++f) {
    for (int slot = 1; slot <= 2; ++slot) {
      const unsigned code = reg(slot == 1 ? 1 : 3, f);
      const unsigned voice = code >> 4 & 3;
      if (voice == 0) continue;
      if (ym6 ? (code >> 6) != 1 : slot != 2) continue;
      const unsigned tp = reg(slot == 1 ? 6 : 8, f) >> 5, tc = reg(slot == 1 ? 14 : 15, f);
      const unsigned sample = reg(8 + int(voice) - 1, f) & 31;
      if (tp == 0 || tc == 0 || sample >= length.size()) continue;
      sampleplay s;
      s.frame = int32_t(f);
      s.voice = int(voice) - 1;
      s.hz = 2457600.0 / (prescale[tp] * double(tc));
      s.bytes = p + std::min<uint64_t>(offset[sample], size);
      s.length = uint32_t(std::min<uint64_t>(length[sample], size - std::min<uint64_t>(offset[sample], size)));
      s.seconds = length[sample] / s.hz;
      s.fourbit = attributes & 4;
      s.flip = (attributes & 2) != 0;
      plays.push_back(s);
    }
  }
}

void chipdigidrums(const runstate &rs, std::vector<unsigned char> &muted) {
  muted.assign(std::size_t(rs.frames), 0);
  std::vector<sampleplay> plays;
  chipsamples(rs, plays);
  const double rate = framerate(rs);
  for (const sampleplay &s : plays)
    for (int32_t g = s.frame; g < rs.frames && (g - s.frame + 0.5) / rate < s.seconds; ++g)
      muted[std::size_t(g)] |= static_cast<unsigned char>(1u << s.voice);
}
