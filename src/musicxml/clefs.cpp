// Clefs: each part's clef from the middle of its range, weighted by note
// length: treble, bass, or either an octave off for parts that live above
// or below both; then the staff of each measure (its clef, its octave
// line) planned so that the fewest notes sit four or more ledger lines off.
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

bool planstaff(const part &p, const int8_t *keys, const measure *ms, std::size_t nm, const spellings &spelt,
               staffplan &plan, int64_t *left) {
  // Under each of ten staves: the treble or the bass clef, with no octave
  // line or one of four.
  constexpr int shifts = 5, states = 2 * shifts;
  if (!plan.shift.reserve(nm + 1) || !plan.bass.reserve(nm + 1) || !plan.back.reserve(states * (nm + 1)) ||
      !plan.counts.reserve(states * (nm + 1)) || !plan.crossed.reserve(nm + 1))
    return false;
  int32_t *off = plan.counts.data;
  std::fill(off, off + states * nm, 0);
  std::fill(plan.crossed.data, plan.crossed.data + nm, int8_t(0));
  const clef treble{'G', 2, 0};
  std::size_t at = 0;  // the measure of the note's start: the notes come in order of start
  for (std::size_t k = 0; k < p.count; ++k) {
    const scorenote &n = p.notes[k];
    while (at + 1 < nm && ms[at + 1].start <= n.start) ++at;
    std::size_t m = at;
    const int step = staffstep(spelt.of(n.key, keys[m]), treble);
    for (bool first = true; m < nm && ms[m].start < n.end; ++m, first = false) {
      if (!first) plan.crossed.data[m] = 1;
      for (int st = 0; st < states; ++st) {
        const int written = step + (st >= shifts ? 12 : 0) - 7 * (st % shifts - 2);
        const int high = written < 0 ? -written : written;
        // A note off the staff counts 256, a ledger line of a note 1.
        off[states * m + std::size_t(st)] += high >= 12 ? 256 : high > 5 ? (high - 4) / 2 : 0;
      }
    }
  }
  // The least cost over the song: a note off the staff weighs most, then
  // a change of clef (none where a note sounds over the bar line), a
  // change of octave line under such a note, a
  // change of octave line, an octave line in each measure (twice for two
  // octaves), each ledger line of a note.
  constexpr int64_t offcost = 1, linecost = 12, linechange = 24, clefchange = 160, tiedchange = 128;
  int64_t best[states];
  int8_t *back = plan.back.data;
  for (std::size_t m = 0; m < nm; ++m) {
    const int32_t *c = off + states * m;
    int64_t next[states];
    for (int st = 0; st < states; ++st) {
      const int line = st % shifts - 2;  // two octaves cost twice one
      const int64_t here = c[st] * offcost + linecost * (line < 0 ? -line : line);
      int from = st;
      int64_t cost = m == 0 ? 0 : best[st];
      if (m > 0)
        for (int was = 0; was < states; ++was) {
          if (was == st) continue;
          // The clef does not change under a note tied over the bar line,
          // and the octave line only to keep a note on the staff.
          const bool clefs = (was >= shifts) != (st >= shifts), lines = was % shifts != st % shifts;
          if (clefs && plan.crossed.data[m]) continue;
          const int64_t moved = best[was] + (clefs ? clefchange : 0) + (lines ? linechange : 0) +
                                (lines && plan.crossed.data[m] ? tiedchange : 0);
          if (moved < cost) cost = moved, from = was;
        }
      next[st] = cost + here;
      back[states * m + std::size_t(st)] = int8_t(from);
    }
    std::copy(next, next + states, best);
  }
  // Among equal ends, the clef of the part's range without a line.
  const int preferred = (p.staff.sign == 'F' ? shifts : 0) + 2;
  int st = preferred;
  for (int k = 0; k < states; ++k)
    if (best[k] < best[st]) st = k;
  *left = 0;
  for (std::size_t m = nm; m-- > 0;) {
    plan.shift.data[m] = int8_t(st % shifts - 2);
    plan.bass.data[m] = st >= shifts;
    *left += off[states * m + std::size_t(st)] / 256;
    st = back[states * m + std::size_t(st)];
  }
  return true;
}

}  // namespace musicxml
}  // namespace ymscore
