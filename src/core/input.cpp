// The input as the reader sees it: the caller's bytes, or the first file
// of an LHA archive unpacked into the workspace.
#include "core.h"

namespace ymscore {

fault openimage(runstate &rs, const unsigned char *data, std::size_t size) {
  rs.image = nullptr;
  rs.len = 0;
  // A longer input is refused rather than converted from a part of it.
  if (size > std::size_t(ymcap)) return fault::toolarge;
  rs.packed = isarchive(data, int32_t(size));
  if (!rs.packed) {
    rs.image = data;
    rs.len = int32_t(size);
    return fault::none;
  }
  int32_t length = 0;
  const fault f = unpack(data, int32_t(size), rs.ws->image, ymcap, &length);
  if (f != fault::none) return f;
  rs.image = rs.ws->image.data;
  rs.len = length;
  return fault::none;
}

}  // namespace ymscore
