// Chords and voices. Notes that start and end together are a chord; each
// chord goes to the lowest voice that is free when it starts, so that a
// note that overlaps another without forming a chord with it gets a second
// voice on the staff (a channel's chord whose keys end at different rows,
// drums struck while others still sound).
#include <algorithm>

#include "musicxml.h"

namespace ymscore {
namespace musicxml {

bool buildchords(const scorenote *notes, std::size_t count, buffer<chord> &out, std::size_t *chords, int *voices) {
  *chords = 0;
  *voices = 0;
  if (!out.reserve(count + 1)) return false;
  constexpr int most = 64;  // voices a staff can be given; beyond, the last one is shared in turn
  int32_t free[most];
  std::size_t n = 0;
  for (std::size_t k = 0; k < count;) {
    std::size_t j = k + 1;
    while (j < count && j - k < 0xFFFF && notes[j].start == notes[k].start && notes[j].end == notes[k].end) ++j;
    int v = 0;
    while (v < *voices && free[v] > notes[k].start) ++v;
    if (v == *voices) {
      if (*voices < most) free[(*voices)++] = 0;
      else v = most - 1;  // not reached by the score rules' notes
    }
    free[v] = notes[k].end;
    out.data[n++] = chord{notes[k].start, notes[k].end, uint32_t(k), uint16_t(j - k), uint16_t(v)};
    k = j;
  }
  std::stable_sort(out.data, out.data + n, [](const chord &a, const chord &b) { return a.voice < b.voice; });
  *chords = n;
  return true;
}

}  // namespace musicxml
}  // namespace ymscore
