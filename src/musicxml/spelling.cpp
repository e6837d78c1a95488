// Spelling: a key as a step, an alteration and an octave in the key
// signature. The scale's own notes as the signature has them; the others
// as musicians usually write them in a major key: the raised first degree
// (the lowered second in flat keys), the lowered third, the raised fourth,
// the raised fifth (the lowered sixth in flat keys and C), the lowered
// seventh; a spelling that would need a double sharp or flat takes the
// other degree.
#include <utility>

#include "musicxml.h"

namespace ymscore {
namespace musicxml {

namespace {

constexpr char steps[7] = {'C', 'D', 'E', 'F', 'G', 'A', 'B'};
spelled make(int key, int index, int alter) {
  const int natural = key - alter;  // the key of the step's natural note
  return spelled{steps[index], int8_t(alter), int8_t(natural / 12 - 1)};
}

}  // namespace

int keyalter(char step, int fifths) {
  // Sharps in the order F C G D A E B; flats the other way.
  static const char order[7] = {'F', 'C', 'G', 'D', 'A', 'E', 'B'};
  int at = 0;
  while (at < 7 && order[at] != step) ++at;
  if (fifths > 0) return at < fifths ? 1 : 0;
  if (fifths < 0) return 6 - at < -fifths ? -1 : 0;
  return 0;
}

spelled spell(int key, int fifths) {
  const int pc = key % 12;
  const int tonic = ((7 * fifths) % 12 + 12) % 12;
  // The tonic's step: C major's scale walked by fifths.
  const int tonicstep = ((4 * fifths) % 7 + 7) % 7;  // a fifth up is four steps up
  const int degree = ((pc - tonic) % 12 + 12) % 12;
  static const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
  for (int d = 0; d < 7; ++d)
    if (scale[d] == degree) {
      const int index = (tonicstep + d) % 7;
      return make(key, index, keyalter(steps[index], fifths));
    }
  // Chromatic: from a degree of the scale, raised or lowered.
  int d = 0, by = 0, od = 0, oby = 0;  // the usual spelling and the other
  switch (degree) {
    case 1: d = 0, by = 1, od = 1, oby = -1; if (fifths < 0) std::swap(d, od), std::swap(by, oby); break;
    case 3: d = 2, by = -1, od = 1, oby = 1; break;
    case 6: d = 3, by = 1, od = 4, oby = -1; break;
    case 8: d = 4, by = 1, od = 5, oby = -1; if (fifths <= 0) std::swap(d, od), std::swap(by, oby); break;
    default: d = 6, by = -1, od = 5, oby = 1; break;  // 10
  }
  int index = (tonicstep + d) % 7;
  int alter = keyalter(steps[index], fifths) + by;
  if (alter < -1 || alter > 1) {
    index = (tonicstep + od) % 7;
    alter = keyalter(steps[index], fifths) + oby;
  }
  return make(key, index, alter);
}

bool neighbour(int key, const spelled &s, int direction, spelled *out) {
  static const int naturals[7] = {0, 2, 4, 5, 7, 9, 11};
  int index = 0;
  while (index < 7 && steps[index] != s.step) ++index;
  int octave = s.octave;
  index += direction;
  if (index > 6) index = 0, ++octave;
  if (index < 0) index = 6, --octave;
  const int alter = key - ((octave + 1) * 12 + naturals[index]);
  if (alter < -1 || alter > 1) return false;
  *out = spelled{steps[index], int8_t(alter), int8_t(octave)};
  return true;
}

void buildspellings(spellings &table) {
  for (int f = -6; f <= 6; ++f)
    for (int key = 0; key < 128; ++key) table.at[f + 6][key] = spell(key, f);
}

}  // namespace musicxml
}  // namespace ymscore
