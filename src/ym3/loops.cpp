// Loops: the dump played several times, from its loop frame to the end
// after the first pass, laid out as one longer dump in planes.
#include <cstring>

#include "core.h"

namespace ymscore {

fault playloops(runstate &rs, int32_t loops) {
  rs.n = rs.frames;
  if (loops <= 1 || rs.frames == 0) return fault::none;
  const int64_t n = rs.frames, again = n - rs.loop;
  const int64_t total = n + int64_t(loops - 1) * again;
  if (total > maxframes) return fault::toolong;
  // The planes grow to hold the passes; those already in the workspace
  // move with it.
  buffer<unsigned char> &planes = rs.ws->planes;
  std::ptrdiff_t inplanes[14];  // where a plane lies in the workspace, or -1
  const auto from = reinterpret_cast<std::uintptr_t>(planes.data);
  for (int k = 0; k < 14; ++k) {
    const auto at = reinterpret_cast<std::uintptr_t>(rs.reg[k]);
    inplanes[k] = planes.data != nullptr && at >= from && at - from < planes.cap ? std::ptrdiff_t(at - from) : -1;
  }
  if (!planes.grow(std::size_t(14 * total))) return fault::nomemory;
  for (int k = 0; k < 14; ++k)
    if (inplanes[k] >= 0) rs.reg[k] = planes.data + inplanes[k];
  // Plane k moves from reg[k] to planes + k * total. From the last plane
  // down, a move never lands on a plane not yet moved: planes below k lie
  // before k * n <= k * total, whether they are in the image or in planes.
  for (int k = 13; k >= 0; --k) {
    unsigned char *to = planes.data + k * total;
    std::memmove(to, rs.reg[k], std::size_t(n));
    for (int64_t at = n; at < total; at += again) std::memcpy(to + at, to + rs.loop, std::size_t(again));
    rs.reg[k] = to;
  }
  rs.n = int32_t(total);
  return fault::none;
}

}  // namespace ymscore
