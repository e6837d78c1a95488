// Note values: a stretch of ticks written as whole to 32nd notes, dotted
// where that reads, tied at the beats; triplets where the stretch lies on
// their grid, and a tuplet of its own for a stretch that lies on neither.
//
// A value of length L (whole = 4 quarters, each half the one before) may
// start where the bar's ticks before it are a multiple of L, a dotted one
// (1.5 L) where they are a multiple of 2 L: a half note on the bar's first
// or third beat of 4/4, a quarter on any beat, a dotted quarter on the
// first or third. Anything else is split and tied, the largest value
// first, so that the beats stay visible.
#include <numeric>
#include "musicxml.h"

namespace ymscore {
namespace musicxml {

namespace {

constexpr int shortest = 5;  // 32nds on the binary grid

struct spanner {
  int32_t division;
  void (*emit)(void *, const piece &);
  void *context;
  int pieces = 0;
  int32_t at = 0;  // the tick of the next piece
};

void out(spanner &s, int32_t length, int type, int dots, int32_t actual, int32_t normal) {
  piece p{s.at, length, int8_t(type), int8_t(dots), actual, normal};
  s.emit(s.context, p);
  ++s.pieces;
  s.at += length;
}

// The length of value type in ticks, or 0 where it is not a whole number.
int32_t binary(int32_t division, int type) {
  const int64_t whole = int64_t(division) * 4;
  return whole % (int64_t(1) << type) == 0 ? int32_t(whole >> type) : 0;
}

// A triplet of value type (three in the time of two), or 0.
int32_t triplet(int32_t division, int type) {
  const int64_t whole = int64_t(division) * 8;
  const int64_t per = int64_t(3) << type;
  return whole % per == 0 ? int32_t(whole / per) : 0;
}

// The smallest value of a kind that divides the division into whole ticks.
int32_t unitof(int32_t division, int32_t (*value)(int32_t, int)) {
  int32_t unit = 0;
  for (int t = 0; t <= shortest; ++t)
    if (value(division, t) > 0) unit = value(division, t);
  return unit;
}

void irregular(spanner &s, int32_t length);

// Binary values, largest first, at bar position pos: every stretch on the
// grid of unit ends.
void binaries(spanner &s, int32_t pos, int32_t length) {
  while (length > 0) {
    int32_t best = 0;
    int type = 0, dots = 0;
    for (int t = 0; t <= shortest && best == 0; ++t) {
      const int32_t l = binary(s.division, t);
      if (l == 0) continue;
      if (t < shortest && l % 2 == 0 && l + l / 2 <= length && pos % (2 * l) == 0) {
        best = l + l / 2, type = t, dots = 1;
      } else if (l <= length && pos % l == 0) {
        best = l, type = t;
      }
    }
    if (best == 0) return irregular(s, length);  // off the grid (not called so)
    out(s, best, type, dots, 1, 1);
    pos += best;
    length -= best;
  }
}

// Triplet values within one beat, largest first.
void triplets(spanner &s, int32_t pos, int32_t length) {
  while (length > 0) {
    int32_t best = 0;
    int type = 0;
    for (int t = 3; t <= shortest && best == 0; ++t) {  // eighths and shorter: a beat holds them
      const int32_t l = triplet(s.division, t);
      if (l > 0 && l <= length && pos % l == 0) best = l, type = t;
    }
    if (best == 0) return irregular(s, length);
    out(s, best, type, 0, 3, 2);
    pos += best;
    length -= best;
  }
}

// A stretch on no grid: one value, the shortest that is not shorter than
// it, in the tuplet that makes it exact.
void irregular(spanner &s, int32_t length) {
  const int64_t whole = int64_t(s.division) * 4;
  int type = 0;
  while (type < 10 && whole >= (int64_t(length) << (type + 1))) ++type;
  // The value's ticks are whole / 2^type; the tuplet: actual in the time of normal.
  int64_t actual = whole, normal = int64_t(length) << type;
  const int64_t g = std::gcd(actual, normal);
  actual /= g;
  normal /= g;
  if (actual == normal) {
    out(s, length, type, 0, 1, 1);
    return;
  }
  // Ratios beyond what a reader counts are brought down (the ticks stay exact).
  while (actual > 0xFFFF || normal > 0xFFFF) {
    actual = (actual + 1) / 2;
    normal = (normal + 1) / 2;
  }
  out(s, length, type, 0, int32_t(actual > 0 ? actual : 1), int32_t(normal > 0 ? normal : 1));
}

// The type of a binary value of the given ticks, or -1.
int typeof_(int32_t division, int32_t ticks) {
  for (int t = 0; t <= shortest; ++t)
    if (binary(division, t) == ticks) return t;
  return -1;
}

// A stretch on no grid (a song that ends inside a row): whole cells of the
// binary grid (its shortest value, cell ticks) as binary values; a part of
// a cell as values of the tuplet that counts the cell in ticks, cell
// ticks in the time of the largest power of two not above it, so that the
// cell's pieces, notes and rests, make one whole tuplet (a cell of a power
// of two ticks needs none: its ticks are 64ths, 128ths and shorter).
void offgrid(spanner &s, int32_t pos, int32_t length, int32_t cell) {
  const int celltype = typeof_(s.division, cell);
  int shift = 0;
  while ((int32_t(2) << shift) <= cell) ++shift;
  const int unittype = celltype + shift;
  if (celltype < 0 || unittype > 10) return irregular(s, length);
  // A cell of a power of two ticks divides into plain values.
  const int32_t actual = (int32_t(1) << shift) == cell ? 1 : cell, normal = actual == 1 ? 1 : int32_t(1) << shift;
  while (length > 0) {
    const int32_t into = pos % cell;
    if (into == 0 && length >= cell) {
      const int32_t whole = length / cell * cell;
      binaries(s, pos, whole);
      pos += whole;
      length -= whole;
      continue;
    }
    int32_t part = cell - into < length ? cell - into : length;
    pos += part;
    length -= part;
    // Ticks of the tuplet's unit: the largest value first, dotted where it
    // holds half as much again.
    while (part > 0) {
      int v = 0;
      while ((int32_t(2) << v) <= part) ++v;
      const int32_t ticks = int32_t(1) << v;
      if (v > 0 && part >= ticks + ticks / 2) out(s, ticks + ticks / 2, unittype - v, 1, actual, normal);
      else out(s, ticks, unittype - v, 0, actual, normal);
      part -= v > 0 && part >= ticks + ticks / 2 ? ticks + ticks / 2 : ticks;
    }
  }
}

// Within one beat: binary, triplet or off the grids.
void withinbeat(spanner &s, int32_t pos, int32_t length, int32_t bin, int32_t tri) {
  if (length <= 0) return;
  if (bin > 0 && pos % bin == 0 && length % bin == 0) binaries(s, pos, length);
  else if (tri > 0 && pos % tri == 0 && length % tri == 0) triplets(s, pos, length);
  else if (bin > 0) offgrid(s, pos, length, bin);
  else irregular(s, length);
}

}  // namespace

void brackettuplets(xmlitem *items, std::size_t count, int32_t division) {
  const int32_t cell = unitof(division, binary);
  const int celltype = typeof_(division, cell);
  for (std::size_t k = 0; k < count;) {
    const xmlitem &first = items[k];
    const int32_t normal = first.normal;
    std::size_t next = k + 1;
    int shift = 0;
    while ((int32_t(1) << shift) < normal) ++shift;
    // A cell's tuplet counts its ticks: cell of them in the time of a power of two.
    if (first.actual == cell && first.actual != normal && (int32_t(1) << shift) == normal && celltype >= 0 &&
        celltype + shift <= 10 && first.pos % cell == 0) {
      // The values from here that fill the cell exactly, in the one ratio,
      // none of them a hidden rest.
      int64_t sum = 0;
      std::size_t j = k;
      while (j < count && items[j].actual == first.actual && items[j].normal == normal && !items[j].hidden &&
             items[j].pos == first.pos + sum && sum < cell)
        sum += items[j++].length;
      if (sum == cell) {
        for (std::size_t q = k; q < j; ++q) items[q].tupletunit = int8_t(celltype + shift);
        if (j == k + 1) {
          items[k].tuplet = 'o';
        } else {
          items[k].tuplet = 'b';
          items[j - 1].tuplet = 'e';
        }
        next = j;
      }
    }
    k = next;
  }
}

const char *typename_(int type) {
  static const char *const names[11] = {"whole", "half", "quarter", "eighth", "16th", "32nd",
                                        "64th",  "128th", "256th", "512th", "1024th"};
  return names[type < 0 ? 0 : type > 10 ? 10 : type];
}

int splitspan(int32_t pos, int32_t length, int32_t division, void (*emit)(void *, const piece &), void *context) {
  spanner s{division, emit, context};
  s.at = 0;
  const int32_t bin = unitof(division, binary), tri = unitof(division, triplet);
  if (bin > 0 && pos % bin == 0 && length % bin == 0) {
    binaries(s, pos, length);
    return s.pieces;
  }
  // Off the binary grid: the part before the next beat, whole beats, the
  // part after the last.
  const int32_t beat = division;
  const int32_t nextbeat = (pos / beat + 1) * beat;
  if (pos + length <= nextbeat || pos % beat == 0) {
    if (pos % beat != 0 || length < beat) {
      withinbeat(s, pos, length, bin, tri);
      return s.pieces;
    }
  }
  int32_t p = pos, left = length;
  if (p % beat != 0) {
    const int32_t head = nextbeat - p;
    withinbeat(s, p, head, bin, tri);
    p += head;
    left -= head;
  }
  const int32_t beats = left / beat * beat;
  if (beats > 0) {
    binaries(s, p, beats);
    p += beats;
    left -= beats;
  }
  withinbeat(s, p, left, bin, tri);
  return s.pieces;
}

}  // namespace musicxml
}  // namespace ymscore
