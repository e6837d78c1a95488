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

bool octavelines(const part &p, const int8_t *keys, const measure *ms, std::size_t nm, buffer<int8_t> &out,
                 buffer<int32_t> &counts) {
  constexpr int shifts = 5;  // -2 to 2
  if (!out.reserve(nm + 1) || !counts.reserve(shifts * (nm + 1))) return false;
  int32_t *off = counts.data;
  std::fill(off, off + shifts * nm, 0);
  for (std::size_t k = 0; k < p.count; ++k) {
    const scorenote &n = p.notes[k];
    std::size_t m = measureat(ms, nm, n.start);
    const int step = staffstep(spell(n.key, keys[m]), p.staff);
    for (; m < nm && ms[m].start < n.end; ++m)
      for (int s = 0; s < shifts; ++s) {
        const int written = step - 7 * (s - 2);
        off[shifts * m + std::size_t(s)] += written >= 12 || written <= -12;
      }
  }
  int held = 2;  // the line of the measure before: none
  for (std::size_t m = 0; m < nm; ++m) {
    const int32_t *c = off + shifts * m;
    // The fewest notes off; among equals the line already drawn, then none,
    // then the nearer.
    int best = held;
    for (int s : {2, 1, 3, 0, 4})
      if (c[s] < c[best]) best = s;
    out.data[m] = int8_t(best - 2);
    held = best;
  }
  return true;
}

}  // namespace musicxml
}  // namespace ymscore
