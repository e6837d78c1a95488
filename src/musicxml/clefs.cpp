// Clefs: each part's clef from the middle of its range, weighted by note
// length: treble, bass, or either an octave off for parts that live above
// or below both; then the staff of each measure (its clef, its octave
// line) planned so that the fewest notes sit four or more ledger lines off;
// and for a part whose notes lie too far apart for one staff, two staves
// as a piano's, each note on the one that holds it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "musicxml.h"

namespace ymscore {
namespace musicxml {

namespace {

// A staff's state in a measure: the treble (0 to 4) or the bass clef (5
// to 9), under an octave line of st % 5 - 2 octaves (written below the
// sound: 1 an 8va line).
constexpr int shifts = 5, states = 2 * shifts;

// What a note costs on a staff: its ledger lines; four or more off it,
// 256, and one more for every two ledger lines past the fourth (up to 16),
// so that a note that can't be held sits as near as it can. step: its
// position under the treble clef without a line.
constexpr int32_t offstaff = 256;
inline int32_t notecost(int step, int st) {
  const int written = step + (st >= shifts ? 12 : 0) - 7 * (st % shifts - 2);
  const int high = written < 0 ? -written : written;
  return high >= 12 ? offstaff + std::min(high - 12, 64) / 4 : high > 5 ? (high - 4) / 2 : 0;
}

// The middle line of a state, in diatonic steps from C0.
inline int middleof(int st) { return (st >= shifts ? 3 * 7 + 1 : 4 * 7 + 6) + 7 * (st % shifts - 2); }

// The prices of a staff's plan: a note off the staff weighs most, then a
// change of clef (none where a note sounds over the bar line), a change of
// octave line under such a note, a change of octave line, an octave line
// in each measure (twice for two octaves), each ledger line of a note.
constexpr int64_t offcost = 1, linecost = 12, linechange = 24, clefchange = 160, tiedchange = 128;

// The price of a staff's change from state was to st at a bar line; -1
// where it may not change (its clef under a note over the bar line).
// rests: the staff rests in the measure before or after the bar line,
// where an octave line ends or begins for nothing.
int64_t changecost(int was, int st, bool crossed, bool rests = false) {
  if (was == st) return 0;
  const bool clefs = (was >= shifts) != (st >= shifts), lines = was % shifts != st % shifts;
  if (clefs && crossed) return -1;
  return (clefs ? clefchange : 0) + (lines && !rests ? linechange + (crossed ? tiedchange : 0) : 0);
}

// The price of a state's octave line in a measure; over a measure's rest,
// where it would mark nothing, twice that.
int64_t linesof(int st, bool rests = false) {
  const int line = st % shifts - 2;
  return linecost * (line < 0 ? -line : line) * (rests ? 2 : 1);
}

}  // namespace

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
      // Bit 1: a note sounds over the bar line into the measure; bit 2: in it.
      plan.crossed.data[m] |= int8_t(first ? 2 : 3);
      for (int st = 0; st < states; ++st) off[states * m + std::size_t(st)] += notecost(step, st);
    }
  }
  // The least cost over the song.
  int64_t best[states];
  int8_t *back = plan.back.data;
  for (std::size_t m = 0; m < nm; ++m) {
    const int32_t *c = off + states * m;
    const bool crossed = (plan.crossed.data[m] & 1) != 0;
    const bool rests = (plan.crossed.data[m] & 2) == 0, restedbefore = m > 0 && (plan.crossed.data[m - 1] & 2) == 0;
    int64_t next[states];
    for (int st = 0; st < states; ++st) {
      const int64_t here = c[st] * offcost + linesof(st, rests);
      int from = st;
      int64_t cost = m == 0 ? 0 : best[st];
      if (m > 0)
        for (int was = 0; was < states; ++was) {
          const int64_t change = changecost(was, st, crossed, rests || restedbefore);
          if (was == st || change < 0) continue;
          if (best[was] + change < cost) cost = best[was] + change, from = was;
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
  for (std::size_t m = nm; m-- > 0;) {
    plan.shift.data[m] = int8_t(st % shifts - 2);
    plan.bass.data[m] = st >= shifts;
    st = back[states * m + std::size_t(st)];
  }
  // The notes left off the staff, in each measure they sound in.
  *left = 0;
  at = 0;
  for (std::size_t k = 0; k < p.count; ++k) {
    const scorenote &n = p.notes[k];
    while (at + 1 < nm && ms[at + 1].start <= n.start) ++at;
    const int step = staffstep(spelt.of(n.key, keys[at]), treble);
    for (std::size_t m = at; m < nm && ms[m].start < n.end; ++m)
      *left += notecost(step, (plan.bass.data[m] ? shifts : 0) + plan.shift.data[m] + 2) >= offstaff;
  }
  return true;
}

bool plangrand(const part &p, const int8_t *keys, const measure *ms, std::size_t nm, const spellings &spelt,
               xmlgrandplan &g, std::size_t *upper) {
  // The pairs of states the two staves can take, the upper's middle line
  // above the lower's: the upper a treble staff from 8vb to 15ma or a bass
  // staff, the lower a bass staff from 15mb to 8va or a treble staff (the
  // other states are left to each staff's own plan).
  constexpr int uppers[5] = {1, 2, 3, 4, shifts + 2}, lowers[5] = {shifts, shifts + 1, shifts + 2, shifts + 3, 2};
  constexpr int most = 5 * 5;
  int8_t pu[most], pl[most];
  int npairs = 0;
  for (int u : uppers)
    for (int l : lowers)
      if (middleof(u) > middleof(l)) pu[npairs] = int8_t(u), pl[npairs] = int8_t(l), ++npairs;
  const std::size_t n = p.count, pairs = std::size_t(npairs);
  if (!g.lower.reserve(n + 1) || !g.notes.reserve(n + 1) || !g.costs.reserve(pairs * (nm + 1)) ||
      !g.back.reserve(pairs * (nm + 1)) || !g.pair.reserve(nm + 1) || !g.crossed.reserve(nm + 1))
    return false;
  const clef treble{'G', 2, 0};
  const scorenote *notes = p.notes;
  int32_t *cost = g.costs.data;
  int8_t *crossed = g.crossed.data;
  std::fill(cost, cost + pairs * nm, 0);
  std::fill(crossed, crossed + nm, int8_t(0));
  // Each measure's notes under each pair, each on the staff that holds it
  // best.
  std::size_t at = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const scorenote &note = notes[k];
    while (at + 1 < nm && ms[at + 1].start <= note.start) ++at;
    const int step = staffstep(spelt.of(note.key, keys[at]), treble);
    int32_t c[states];
    for (int st = 0; st < states; ++st) c[st] = notecost(step, st);
    for (std::size_t m = at; m < nm && ms[m].start < note.end; ++m) {
      if (m > at) crossed[m] = 1;
      int32_t *row = cost + pairs * m;
      for (std::size_t q = 0; q < pairs; ++q) row[q] += std::min(c[pu[q]], c[pl[q]]);
    }
  }
  // The least cost over the song, each staff priced as one staff's plan:
  // the price of each change of pair, where no note sounds over the bar
  // line (0) and where one does (1); unreachable where a clef may not
  // change.
  constexpr int32_t never = INT32_MAX / 4;
  int32_t change[2][most][most];
  for (int c = 0; c < 2; ++c)
    for (int a = 0; a < npairs; ++a)
      for (int b = 0; b < npairs; ++b) {
        const int64_t cu = changecost(pu[a], pu[b], c != 0), cl = changecost(pl[a], pl[b], c != 0);
        change[c][b][a] = cu < 0 || cl < 0 ? never : int32_t(cu + cl);  // into b from a
      }
  int64_t best[most];
  int8_t *back = g.back.data;
  for (std::size_t m = 0; m < nm; ++m) {
    const int32_t *row = cost + pairs * m;
    int64_t next[most];
    for (std::size_t q = 0; q < pairs; ++q) {
      const int64_t here = row[q] * offcost + linesof(pu[q]) + linesof(pl[q]);
      int64_t price = m == 0 ? 0 : best[q];
      int from = int(q);
      if (m > 0) {
        const int32_t *into = change[crossed[m] != 0 ? 1 : 0][q];
        for (std::size_t was = 0; was < pairs; ++was)
          if (best[was] + into[was] < price) price = best[was] + into[was], from = int(was);
      }
      next[q] = price + here;
      back[pairs * m + q] = int8_t(from);
    }
    std::copy(next, next + pairs, best);
  }
  // Among equal ends, treble above bass without lines.
  int q = 0;
  for (int k = 0; k < npairs; ++k) {
    if (pu[k] == 2 && pl[k] == shifts + 2) q = k;
  }
  for (int k = 0; k < npairs; ++k)
    if (best[k] < best[q]) q = k;
  for (std::size_t m = nm; m-- > 0;) {
    g.pair.data[m] = int8_t(q);
    q = back[pairs * m + std::size_t(q)];
  }
  // Each group of notes struck together, lowest first, split between the
  // staves where it costs least: its ledger lines on its staff; a price
  // on parting notes a hand spans (the closer, the more); and a price on
  // a note that moves to the other staff from the one its neighbour (a
  // step or two away) took in the group before, so that a run keeps its
  // staff.
  constexpr std::size_t group = 128;
  std::size_t order[group];
  int32_t on[2][group];  // each note's cost on the upper (0) and the lower (1) staff
  int8_t *lower = g.lower.data;
  std::size_t before = 0, last = 0;  // the group before: its notes from before to last
  at = 0;
  for (std::size_t a = 0; a < n;) {
    std::size_t b = a + 1;
    while (b < n && notes[b].start == notes[a].start) ++b;
    while (at + 1 < nm && ms[at + 1].start <= notes[a].start) ++at;
    const std::size_t count = std::min(b - a, group);
    for (std::size_t k = 0; k < count; ++k) order[k] = a + k;
    std::sort(order, order + count, [notes](std::size_t x, std::size_t y) { return notes[x].key < notes[y].key; });
    for (std::size_t k = a; k < b; ++k) {
      const scorenote &note = notes[k];
      const int step = staffstep(spelt.of(note.key, keys[at]), treble);
      int32_t c[2] = {0, 0};
      for (std::size_t m = at; m < nm && ms[m].start < note.end; ++m) {
        c[0] += notecost(step, pu[std::size_t(g.pair.data[m])]);
        c[1] += notecost(step, pl[std::size_t(g.pair.data[m])]);
      }
      int nearest = 128;
      int8_t was = 0;
      for (std::size_t j = before; j < last; ++j) {
        const int d = std::abs(notes[j].key - note.key);
        if (d < nearest) nearest = d, was = lower[j];
      }
      if (nearest <= 4) c[1 - was] += 2;
      const std::size_t slot = k - a;
      if (slot < group) {
        on[0][slot] = c[0];
        on[1][slot] = c[1];
      } else {
        lower[k] = c[1] < c[0];  // past the most a group is split at: each on its own
      }
    }
    // The split: the lowest i notes on the lower staff.
    int64_t low = 0, high = 0;
    for (std::size_t k = 0; k < count; ++k) high += on[0][order[k] - a];
    std::size_t split = 0;
    int64_t least = high;
    for (std::size_t i = 1; i <= count; ++i) {
      low += on[1][order[i - 1] - a];
      high -= on[0][order[i - 1] - a];
      int64_t price = low + high;
      if (i < count) {
        const int gap = notes[order[i]].key - notes[order[i - 1]].key;
        price += gap < 12 ? (12 - gap) / 2 + 1 : 1;
      }
      if (price < least) least = price, split = i;
    }
    for (std::size_t k = 0; k < count; ++k) lower[order[k]] = k < split;
    before = a;
    last = b;
    a = b;
  }
  // The notes of each staff, in their order.
  std::size_t u = 0;
  for (std::size_t k = 0; k < n; ++k)
    if (!lower[k]) g.notes.data[u++] = notes[k];
  *upper = u;
  for (std::size_t k = 0; k < n; ++k)
    if (lower[k]) g.notes.data[u++] = notes[k];
  return true;
}

}  // namespace musicxml
}  // namespace ymscore
