// Bars too wide for a line. A bar of 32nd-note cluster chords, an
// accidental on most heads, can take more room than the page has even
// laid as tight as a reader lays it, and would run off the paper's edge
// whatever the line breaking. A copyist writes such a bar over a line
// break: its first beats end the line at a dashed bar line, the rest
// begins the next line, the bar's number left to its first part.
//
// The room is estimated as a notation program lays a bar that does not fit
// (the values as close as their shapes allow, whatever their length): at
// each onset, for each part, the accidentals' columns to the left of the
// heads (accidentals within a seventh of each other take columns of their
// own), the heads beside the stem where a chord holds a second or two heads
// on one line, a rest's width; the widest part sets the room, and a small
// gap lies between onsets. Each line begins with its clef and key
// signature, the first with the parts' names and the time signature. A bar
// whose line would be wider than the page's is split at its beats into
// the fewest pieces of about the same room that each fit.
#include <algorithm>

#include "musicxml.h"

namespace ymscore {
namespace musicxml {

namespace {

// Tenths of a staff space.
constexpr int headroom = 16;    // a head
constexpr int besideroom = 6;   // half a head beside the stem, on each side
constexpr int sameline = 2;     // two heads on one line, further apart
constexpr int restroom = 7;
constexpr int onsetgap = 6;
constexpr int clefroom = 68;    // the clef and the room before the first value
constexpr int fifthroom = 11;   // each sharp or flat of the key signature
constexpr int timeroom = 30;
constexpr int namesroom = 82;   // the parts' names before the first line
constexpr int endroom = 10;     // before the bar line

int accidentalroom(int alter) {
  switch (alter) {
    case -2: return 12;
    case -1: return 7;
    case 0: return 8;
    default: return 9;
  }
}

// A line position: steps from C of octave -1.
int lineof(char step, int octave) {
  const int index = (step - 'A' + 5) % 7;  // C 0 .. B 6
  int at = index + 7 * (octave + 1);
  return at < 0 ? 0 : at > 95 ? 95 : at;
}

struct onsetroom {
  uint8_t heads[96];      // heads on each line position
  uint8_t marks[96][4];   // the accidentals' widths on each, up to four
  uint8_t count[96];
  int low, high;          // the positions used
  bool rest;
};

void clear(onsetroom &r) {
  if (r.low <= r.high) {
    std::fill(r.heads + r.low, r.heads + r.high + 1, uint8_t(0));
    std::fill(r.count + r.low, r.count + r.high + 1, uint8_t(0));
  }
  r.low = 96;
  r.high = -1;
  r.rest = false;
}

void addhead(onsetroom &r, int at, int accidental) {
  if (r.heads[at] < 255) ++r.heads[at];
  if (accidental > 0 && r.count[at] < 4) r.marks[at][r.count[at]++] = uint8_t(accidental);
  r.low = std::min(r.low, at);
  r.high = std::max(r.high, at);
}

// The room of one onset's values: to the left of the heads and from them on.
void measureonset(const onsetroom &r, int16_t *left, int16_t *right) {
  if (r.low > r.high) {
    *left = 0;
    *right = r.rest ? int16_t(restroom) : int16_t(0);
    return;
  }
  bool beside = false, same = false;
  int last = -10;
  for (int at = r.low; at <= r.high; ++at) {
    if (r.heads[at] == 0) continue;
    if (r.heads[at] > 1) same = true;
    if (at - last <= 1) beside = true;
    last = at;
  }
  beside = beside || same;
  // Accidentals from the top down, each in the first column whose lowest
  // lies a seventh or more above it.
  int lowest[32], width[32], columns = 0;
  for (int at = r.high; at >= r.low; --at)
    for (int k = 0; k < r.count[at]; ++k) {
      int c = 0;
      while (c < columns && lowest[c] - at < 7) ++c;
      if (c == columns) {
        if (columns == 32) continue;
        width[columns++] = 0;
      }
      lowest[c] = at;
      width[c] = std::max(width[c], int(r.marks[at][k]));
    }
  int l = beside ? besideroom : 0;
  for (int c = 0; c < columns; ++c) l += width[c];
  *left = int16_t(l);
  *right = int16_t(headroom + (beside ? besideroom : 0) + (same ? sameline : 0));
}

}  // namespace

bool measureroom(buffer<xmlextent> &out, std::size_t *used, uint32_t measure, const part &p, const xmlitem *items,
                 std::size_t count, const xmlhead *heads, buffer<uint32_t> &order) {
  if (count == 0) return true;
  if (!order.reserve(2 * count)) return false;
  // Each value's first head, then the values in order of onset.
  uint32_t *first = order.data, *byonset = order.data + count;
  uint32_t head = 0;
  for (std::size_t k = 0; k < count; ++k) {
    first[k] = head;
    byonset[k] = uint32_t(k);
    if (items[k].chord != nullptr) head += items[k].chord->count;
  }
  // One voice's values are in order already; several voices' are merged.
  bool sorted = true;
  for (std::size_t k = 1; k < count && sorted; ++k) sorted = items[k - 1].pos <= items[k].pos;
  if (!sorted)
    std::sort(byonset, byonset + count, [items](uint32_t a, uint32_t b) {
      return items[a].pos != items[b].pos ? items[a].pos < items[b].pos : a < b;
    });
  onsetroom r;
  r.low = 0;
  r.high = 95;
  clear(r);
  for (std::size_t k = 0; k < count;) {
    const int32_t pos = items[byonset[k]].pos;
    for (; k < count && items[byonset[k]].pos == pos; ++k) {
      const xmlitem &it = items[byonset[k]];
      if (it.chord == nullptr) {
        r.rest = true;
        continue;
      }
      for (uint32_t q = 0; q < it.chord->count; ++q) {
        if (heads != nullptr) {
          const xmlhead &h = heads[first[byonset[k]] + q];
          addhead(r, lineof(h.step, h.octave), h.shows ? accidentalroom(h.alter) : 0);
        } else {
          const drumlook look = drumof(p.notes[it.chord->first + q].key);
          addhead(r, lineof(look.step, look.octave), 0);
        }
      }
    }
    if (*used >= out.cap && !out.grow(out.cap < 1024 ? 1024 : 2 * out.cap)) return false;
    xmlextent &e = out.data[(*used)++];
    e.measure = measure;
    e.pos = pos;
    measureonset(r, &e.left, &e.right);
    clear(r);
  }
  return true;
}

namespace {

constexpr int maxpieces = 64;

// The room of a line that begins with a bar's onsets a to b (exclusive).
struct linepiece {
  std::size_t first;  // its first onset
  int64_t x;          // the x of its first onset from the bar's first
  int64_t before;     // the x of the onset before it
};

int64_t lineroom(const xmlextent *e, std::size_t a, int64_t xa, std::size_t last, int64_t xlast, int header) {
  return header + e[a].left + (xlast - xa) + e[last].right + endroom;
}

// The bar positions where a bar of onsets e[a..b) is cut into pieces that
// each fit a line (header the room before the first piece's first value,
// later the room before each other's), into cuts; how many (0: it fits).
int cutbar(const xmlextent *e, std::size_t a, std::size_t b, int first, int later, int32_t division, int32_t *cuts) {
  linepiece beats[maxpieces];
  int nbeats = 0;
  int64_t x = 0;
  for (std::size_t k = a + 1; k < b; ++k) {
    const int64_t before = x;
    x += e[k - 1].right + onsetgap + e[k].left;
    if (e[k].pos % division == 0 && nbeats < maxpieces - 1) beats[nbeats++] = linepiece{k, x, before};
  }
  const int64_t width = linewidth;
  if (lineroom(e, a, 0, b - 1, x, first) <= width || nbeats == 0) return 0;
  int chosen[maxpieces];
  for (int pieces = 2; pieces <= nbeats + 1; ++pieces) {
    // The beats nearest to equal shares of the bar's room.
    int c = 0, from = 0;
    for (int j = 1; j < pieces; ++j) {
      const int64_t target = x * j / pieces;
      int best = -1;
      for (int q = from; q <= nbeats - (pieces - j); ++q) {
        const int64_t d = beats[q].x > target ? beats[q].x - target : target - beats[q].x;
        const int64_t bd = best < 0 ? 0 : beats[best].x > target ? beats[best].x - target : target - beats[best].x;
        if (best < 0 || d < bd) best = q;
      }
      chosen[c++] = best;
      from = best + 1;
    }
    bool fits = true;
    for (int j = 0; j <= c && fits; ++j) {
      const std::size_t s = j == 0 ? a : beats[chosen[j - 1]].first;
      const int64_t xs = j == 0 ? 0 : beats[chosen[j - 1]].x;
      const std::size_t t = j == c ? b : beats[chosen[j]].first;
      const int64_t xt = j == c ? x : beats[chosen[j]].before;
      fits = lineroom(e, s, xs, t - 1, xt, j == 0 ? first : later) <= width;
    }
    if (fits || pieces == nbeats + 1) {
      for (int j = 0; j < c; ++j) cuts[j] = e[beats[chosen[j]].first].pos;
      return c;
    }
  }
  return 0;
}

int headerroom(const measure *ms, const int8_t *keys, std::size_t mi, bool later) {
  const int fifths = keys[mi] < 0 ? -keys[mi] : keys[mi];
  int room = clefroom + fifthroom * fifths;
  if (later) return room;
  if (mi == 0) room += namesroom + timeroom;
  else if (ms[mi].beats != ms[mi - 1].beats || ms[mi].beattype != ms[mi - 1].beattype) room += timeroom;
  return room;
}

}  // namespace

bool splitwide(buffer<measure> &ms, std::size_t *count, buffer<int8_t> &keys, buffer<xmlextent> &extents,
               std::size_t nextents, int32_t division, buffer<int64_t> &room, bool *split) {
  *split = false;
  xmlextent *e = extents.data;
  const std::size_t nm = *count;
  // A bar's line is at most its parts' lines laid end to end: only the bars
  // where those pass the page are looked at onset by onset.
  if (!room.reserve(nm)) return false;
  std::fill(room.data, room.data + nm, int64_t(0));
  for (std::size_t k = 0; k < nextents; ++k)
    if (e[k].measure < nm) room.data[e[k].measure] += e[k].left + e[k].right + onsetgap;
  for (std::size_t mi = 0; mi < nm; ++mi)
    room.data[mi] = room.data[mi] + headerroom(ms.data, keys.data, mi, false) + endroom > linewidth;
  std::size_t kept = 0;
  for (std::size_t k = 0; k < nextents; ++k)
    if (e[k].measure < nm && room.data[e[k].measure] != 0) e[kept++] = e[k];
  nextents = kept;
  std::sort(e, e + nextents, [](const xmlextent &a, const xmlextent &b) {
    return a.measure != b.measure ? a.measure < b.measure : a.pos < b.pos;
  });
  // The parts' rooms at one onset: the widest.
  std::size_t n = 0;
  for (std::size_t k = 0; k < nextents; ++k) {
    if (n > 0 && e[n - 1].measure == e[k].measure && e[n - 1].pos == e[k].pos) {
      e[n - 1].left = std::max(e[n - 1].left, e[k].left);
      e[n - 1].right = std::max(e[n - 1].right, e[k].right);
    } else {
      e[n++] = e[k];
    }
  }
  int32_t cuts[maxpieces];
  std::size_t more = 0;
  for (std::size_t k = 0; k < n;) {
    std::size_t j = k + 1;
    while (j < n && e[j].measure == e[k].measure) ++j;
    const std::size_t mi = e[k].measure;
    if (mi < nm)
      more += std::size_t(cutbar(e, k, j, headerroom(ms.data, keys.data, mi, false), headerroom(ms.data, keys.data, mi, true),
                                 division, cuts));
    k = j;
  }
  if (more == 0) return true;
  if (!ms.grow(nm + more) || !keys.grow(nm + more)) return false;
  // From the last bar back, each bar's pieces into its place.
  std::size_t to = nm + more, k = n;
  for (std::size_t mi = nm; mi-- > 0;) {
    std::size_t a = k;
    while (a > 0 && e[a - 1].measure == mi) --a;
    int c = 0;
    if (a < k) c = cutbar(e, a, k, headerroom(ms.data, keys.data, mi, false), headerroom(ms.data, keys.data, mi, true),
                          division, cuts);
    k = a;
    const measure m = ms.data[mi];
    const int8_t key = keys.data[mi];
    for (int piece = c; piece >= 0; --piece) {
      const int32_t from = piece == 0 ? m.offset : cuts[piece - 1];
      const int32_t until = piece == c ? m.offset + m.length : cuts[piece];
      measure &out = ms.data[--to];
      out = m;
      out.start = m.start + (from - m.offset);
      out.length = until - from;
      out.offset = from;
      if (piece > 0) out.implicit = true, out.tempo = 0;
      if (piece < c) out.continued = true;
      keys.data[to] = key;
    }
  }
  *count = nm + more;
  *split = true;
  return true;
}

}  // namespace musicxml
}  // namespace ymscore
