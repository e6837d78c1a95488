// The key signature: of the major scales with six sharps or flats at the
// most, the one whose seven pitch classes hold the most note length (a
// minor key shares its relative major's signature); a tie goes to the
// signature with fewer accidentals, then to the flat side.
#include "musicxml.h"

namespace ymscore {
namespace musicxml {

int findkey(const scorenote *notes, std::size_t count) {
  int64_t weight[12] = {};
  for (std::size_t k = 0; k < count; ++k) weight[notes[k].key % 12] += int64_t(notes[k].end) - notes[k].start;
  static const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
  int best = 0;
  int64_t most = -1;
  for (int dist = 0; dist <= 6; ++dist) {
    for (int sign = -1; sign <= 1; sign += 2) {
      const int fifths = sign * dist;
      if (dist == 0 && sign > 0) continue;
      const int tonic = ((7 * fifths) % 12 + 12) % 12;
      int64_t held = 0;
      for (int d : scale) held += weight[(tonic + d) % 12];
      if (held > most) most = held, best = fifths;
    }
  }
  return best;
}

}  // namespace musicxml
}  // namespace ymscore
