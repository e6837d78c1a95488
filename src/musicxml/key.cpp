// The key signature: of the major scales with six sharps or flats at the
// most, the one whose seven pitch classes hold the most note length (a
// minor key shares its relative major's signature), for all pitched parts
// together. It changes only where a long stretch clearly fits another: the
// signature of each measure is chosen so that the note length outside its
// scale, over the whole song, plus a price for each change (twice the note
// length of an average measure) is least. Equal choices go to the signature
// with fewer accidentals, then to the flat side.
#include <algorithm>

#include "musicxml.h"

namespace ymscore {
namespace musicxml {

namespace {

constexpr int keys = 13;  // fifths -6 to 6
constexpr int scale[7] = {0, 2, 4, 5, 7, 9, 11};

// Whether pitch class pc lies in the major scale of fifths.
bool inscale(int pc, int fifths) {
  const int tonic = ((7 * fifths) % 12 + 12) % 12;
  const int degree = ((pc - tonic) % 12 + 12) % 12;
  for (int d : scale)
    if (d == degree) return true;
  return false;
}

// The order of preference among equal choices: fewer accidentals, flats first.
int preference(int k) {
  const int fifths = k - 6;
  return 2 * (fifths < 0 ? -fifths : fifths) - (fifths < 0 ? 1 : 0) + 1;
}

}  // namespace

bool findkeys(const part *parts, int nparts, const measure *ms, std::size_t nm, buffer<int8_t> &out,
              buffer<int64_t> &weights) {
  if (!out.reserve(nm + 1) || !weights.reserve(12 * (nm + 1))) return false;
  int64_t *w = weights.data;
  std::fill(w, w + 12 * nm, int64_t(0));
  int64_t total = 0;
  for (int p = 0; p < nparts; ++p) {
    if (parts[p].track == 3) continue;
    std::size_t at = 0;  // the measure of the note's start: the notes come in order of start
    for (std::size_t k = 0; k < parts[p].count; ++k) {
      const scorenote &n = parts[p].notes[k];
      const int pc = n.key % 12;
      while (at + 1 < nm && ms[at + 1].start <= n.start) ++at;
      for (std::size_t m = at; m < nm && ms[m].start < n.end; ++m) {
        const int32_t from = std::max(n.start, ms[m].start), to = std::min(n.end, ms[m].start + ms[m].length);
        if (to > from) w[12 * m + std::size_t(pc)] += to - from, total += to - from;
      }
    }
  }
  // Costs scaled so that the preference among equal choices never outweighs
  // a tick of length.
  constexpr int64_t scaleby = 64;
  std::size_t filled = 0;
  for (std::size_t m = 0; m < nm; ++m) {
    int64_t sum = 0;
    for (int pc = 0; pc < 12; ++pc) sum += w[12 * m + std::size_t(pc)];
    if (sum > 0) ++filled;
  }
  const int64_t price = filled == 0 ? 0 : 2 * total / int64_t(filled) * scaleby;
  // The least cost of the measures so far ending in each key.
  int64_t best[keys];
  for (int k = 0; k < keys; ++k) best[k] = 0;
  bool outside[keys][12];
  for (int k = 0; k < keys; ++k)
    for (int pc = 0; pc < 12; ++pc) outside[k][pc] = !inscale(pc, k - 6);
  // Back pointers: the weights' room holds them after the measure's weights
  // are read (a measure's twelve int64 hold its thirteen int8).
  for (std::size_t m = 0; m < nm; ++m) {
    int64_t cost[keys];
    for (int k = 0; k < keys; ++k) {
      int64_t out_ = 0;
      for (int pc = 0; pc < 12; ++pc)
        if (outside[k][pc]) out_ += w[12 * m + std::size_t(pc)];
      cost[k] = out_ * scaleby + preference(k);
    }
    int cheapest = 0;
    for (int k = 1; k < keys; ++k)
      if (best[k] < best[cheapest]) cheapest = k;
    int8_t *back = reinterpret_cast<int8_t *>(w + 12 * m);
    int64_t next[keys];
    for (int k = 0; k < keys; ++k) {
      if (m > 0 && best[cheapest] + price < best[k]) {
        next[k] = best[cheapest] + price + cost[k];
        back[k] = int8_t(cheapest);
      } else {
        next[k] = best[k] + cost[k];
        back[k] = int8_t(k);
      }
    }
    std::copy(next, next + keys, best);
  }
  int k = 0;
  for (int j = 1; j < keys; ++j)
    if (best[j] < best[k]) k = j;
  for (std::size_t m = nm; m-- > 0;) {
    out.data[m] = int8_t(k - 6);
    k = reinterpret_cast<const int8_t *>(w + 12 * m)[k];
  }
  return true;
}

}  // namespace musicxml
}  // namespace ymscore
