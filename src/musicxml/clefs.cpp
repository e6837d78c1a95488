// Clefs: each part's clef from the middle of its range, weighted by note
// length: treble, bass, or either an octave off for parts that live above
// or below both.
#include <algorithm>

#include "musicxml.h"

namespace ymscore {
namespace musicxml {

clef chooseclef(const scorenote *notes, std::size_t count) {
  int64_t weight[128] = {};
  int64_t all = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const int64_t l = int64_t(notes[k].end) - notes[k].start;
    weight[notes[k].key & 0x7F] += l;
    all += l;
  }
  int middle = 71;
  int64_t below = 0;
  for (int key = 0; key < 128 && all > 0; ++key) {
    below += weight[key];
    if (2 * below >= all) {
      middle = key;
      break;
    }
  }
  if (middle >= 84) return clef{'G', 2, 1};
  if (middle >= 57) return clef{'G', 2, 0};
  if (middle >= 36) return clef{'F', 4, 0};
  return clef{'F', 4, -1};
}

int staffstep(const spelled &s, const clef &c) {
  static const char steps[8] = "CDEFGAB";
  int index = 0;
  while (index < 7 && steps[index] != s.step) ++index;
  const int diatonic = s.octave * 7 + index;
  const int middleline = (c.sign == 'F' ? 3 * 7 + 1 : 4 * 7 + 6) + 7 * c.octave;  // D3 or B4
  return diatonic - middleline;
}

}  // namespace musicxml
}  // namespace ymscore
