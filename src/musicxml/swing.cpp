// Shuffles written as straight notes with a swing mark, as jazz and pop
// charts write them: in a section of the beat whose rows pair a long row
// with a short one, each pair (an eighth note, or a quarter for two rows a
// beat) is written as two equal halves, and the direction at the section's
// first measure gives the ratio of the pair's parts for playback
// (MusicXML's swing: first, second, the swung value). A time inside a pair
// moves in proportion within its half. A section where some note starts or
// ends at a time that this does not move onto a whole tick, or whose pair
// has no whole half, is written as it sounds, in the tuplets its rows need.
// Where a pair of rows lasts an odd number of ticks, the score counts two
// ticks for each of the MIDI file's (its divisions twice the division).
#include <numeric>
#include "musicxml.h"

namespace ymscore {
namespace musicxml {

namespace {

// The written tick of tick t in the swung section s, or -1 where it is not
// a whole tick.
int64_t straighten(const swung &s, int64_t t) {
  if (t < s.from || t >= s.to) return t;
  const int64_t rel = t - s.origin;
  const int64_t base = s.origin + (rel >= 0 ? rel / s.pair : (rel - s.pair + 1) / s.pair) * s.pair;
  const int64_t q = t - base, half = s.pair / 2;
  if (q < s.longpart) {
    if (q * half % s.longpart != 0) return -1;
    return base + q * half / s.longpart;
  }
  const int64_t shortpart = s.pair - s.longpart;
  if ((q - s.longpart) * half % shortpart != 0) return -1;
  return base + half + (q - s.longpart) * half / shortpart;
}

}  // namespace

int tickscale(const runstate &rs) {
  const beatfound &b = rs.beat;
  for (int k = 0; k < (b.found ? b.count : 0); ++k) {
    const beatsection &sec = b.section[k];
    if (sec.swing <= 0 || sec.rows <= 0 || 2 * sec.beat % sec.rows != 0) continue;
    const int32_t pair = 2 * sec.beat / sec.rows * (rs.division / sec.beat);
    if (pair % 2 != 0 && (pair == rs.division || 2 * pair == rs.division)) return 2;
  }
  return 1;
}

int planswing(const runstate &rs, part *parts, int nparts, int scale, swung *out) {
  const beatfound &b = rs.beat;
  if (!b.found) return 0;
  int count = 0;
  for (int k = 0; k < b.count; ++k) {
    const beatsection &sec = b.section[k];
    if (sec.swing <= 0 || sec.rows <= 0) continue;
    const int32_t pairframes = 2 * sec.beat / sec.rows;
    if (pairframes <= sec.swing || 2 * sec.beat % sec.rows != 0) continue;
    swung s{};
    s.from = int64_t(scale) * tickof(rs, sec.frame);
    s.to = k + 1 < b.count ? int64_t(scale) * tickof(rs, b.section[k + 1].frame) : int64_t(scale) * tickof(rs, rs.n) + 1;
    s.origin = k == 0 ? int64_t(scale) * tickof(rs, b.downbeat) : s.from;
    const int32_t perframe = scale * (rs.division / sec.beat);
    const int32_t division = scale * rs.division;
    s.pair = pairframes * perframe;
    s.longpart = sec.swing * perframe;
    // The pair a quarter (two rows a beat) swings eighths, an eighth 16ths.
    if (s.pair == division) s.eighths = true;
    else if (2 * s.pair == division) s.eighths = false;
    else continue;
    // Whole halves, and pairs that lie from every bar line on (the pickup's too).
    if (s.pair % 2 != 0 || (s.origin - s.from) % s.pair != 0) continue;
    const int64_t g = std::gcd(s.longpart, s.pair - s.longpart);
    s.first = int32_t(s.longpart / g);
    s.second = int32_t((s.pair - s.longpart) / g);
    bool exact = true;
    for (int p = 0; p < nparts && exact; ++p)
      for (std::size_t n = 0; n < parts[p].count && exact; ++n)
        exact = straighten(s, parts[p].notes[n].start) >= 0 && straighten(s, parts[p].notes[n].end) >= 0;
    if (!exact) continue;
    out[count++] = s;
  }
  for (int p = 0; p < nparts; ++p) {
    scorenote *notes = const_cast<scorenote *>(parts[p].notes);
    for (std::size_t n = 0; n < parts[p].count; ++n)
      for (int k = 0; k < count; ++k) {
        if (notes[n].start >= out[k].from && notes[n].start < out[k].to)
          notes[n].start = int32_t(straighten(out[k], notes[n].start));
        if (notes[n].end >= out[k].from && notes[n].end < out[k].to)
          notes[n].end = int32_t(straighten(out[k], notes[n].end));
      }
  }
  return count;
}

}  // namespace musicxml
}  // namespace ymscore
