// The score rules for a tone channel: the sound rules' notes, made to read
// in a score.
//
// From the same plane the sound rules read (src/voice/sound.cpp), a
// channel's sound is cut into segments: a segment starts where the channel
// starts to sound or its pitch steps by 0.75 semitone or more from the
// frame before, and lasts while it sounds without such a step. A segment
// whose pitch stays within a semitone and a half is a held note or a
// vibrato: its key is the one nearest the middle of its range; a wider one
// is a slide: its key is that of its first frame. No bends, no expression:
// the velocity is that of the segment's highest level.
//
// Segments of one to three frames are arpeggio steps or ornaments. A run
// of three or more of them, one after the other: within two semitones, a
// trill or a wide vibrato, one note of the key held longest; through keys
// that never come back, a sweep (a drum made of tone, a fast slide), its
// first note; cycling through two to four keys, an arpeggio: a chord of its
// keys, held for as long as the run lasts, a new chord at each row where
// the keys change. Shorter runs merge into the note they touch, the one
// after first.
//
// Then every start and end moves to the nearest row of the beat (rows of
// more than four a beat count as sixteenths; a note that would vanish
// keeps one row), a note ends where the channel's next
// note starts, and keys beyond 21 to 108 move by octaves into that range.
//
// Size: notes start and end on rows of two frames or more, at most four
// keys at a time: per row at most four note-offs and four note-ons of three
// bytes (and a longer delta paid for by the rows without events before it),
// below the sound rules' sixteen bytes a frame.
#include <algorithm>

#include "soundevents.h"

namespace ymscore {

using namespace soundrules;

namespace {

constexpr int32_t unit = 4096;  // 4,096ths of a semitone, as finepitch counts
constexpr int maxchord = 4;

inline int nearestkey(int32_t x) { return (x + unit / 2) >> 12; }

// A key moved by octaves into 21 to 108.
inline int staffkey(int key) {
  while (key < 21) key += 12;
  while (key > 108) key -= 12;
  return key;
}

// The section of the beat that holds frame i, and its rows' origin.
const beatsection *sectionat(const beatfound &b, int32_t i, int32_t *origin) {
  int s = 0;
  while (s + 1 < b.count && b.section[s + 1].frame <= i) ++s;
  *origin = s == 0 ? b.downbeat : b.section[s].frame;
  return &b.section[s];
}

// The score's rows of a beat whose rows are not whole frames, in ticks:
// the line at or before tick t and the next. Rows of more than four a beat
// count as sixteenths, as below.
int64_t gridrow(const beatsection &s) {
  const int32_t rows = s.rows > 4 && s.beat % 4 == 0 ? 4 : s.rows;
  return std::max<int32_t>(1, s.beat / std::max<int32_t>(1, rows));
}
void gridabout(const runstate &rs, int64_t t, int64_t *before, int64_t *after) {
  const int64_t g = gridrow(rs.beat.section[0]);
  int64_t q = (t - rs.beat.downbeat) % g;
  if (q < 0) q += g;
  *before = t - q;
  *after = *before + g;
}
// The first frame whose tick is t or later (the ticks a fixed number a frame).
int32_t frameafter(const runstate &rs, int64_t t) {
  const int64_t d = t - rs.beat.offset, p = rs.beat.parts;
  return int32_t(d >= 0 ? (d + p - 1) / p : -((-d) / p));
}

// The rows about frame i: the last at or before it and the next after it.
void rowsabout(const runstate &rs, int32_t i, int32_t *before, int32_t *after) {
  const beatfound &b = rs.beat;
  if (!b.found) {  // sixteenths of the plain tempo: 32 frames a quarter
    *before = i - i % 8;
    *after = *before + 8;
    return;
  }
  if (b.parts > 1) {
    // Rows that are not whole frames: their lines in ticks, each row at the
    // first frame at or after its line.
    int64_t before_t, after_t;
    gridabout(rs, tickof(rs, i), &before_t, &after_t);
    *before = std::max<int32_t>(0, frameafter(rs, before_t));
    *after = frameafter(rs, after_t);
    return;
  }
  int32_t origin;
  const beatsection *s = sectionat(b, i, &origin);
  if (s->swing > 0) {
    const int32_t pair = 2 * s->beat / s->rows;
    int32_t q = (i - origin) % pair;
    if (q < 0) q += pair;
    const int32_t base = i - q;
    if (q < s->swing) *before = base, *after = base + s->swing;
    else *before = base + s->swing, *after = base + pair;
  } else {
    // Rows shorter than a sixteenth (eight a beat) would write 32nds: the
    // score takes sixteenths.
    const int32_t rows = s->rows > 4 && s->beat % 4 == 0 ? 4 : s->rows;
    const int32_t row = std::max<int32_t>(1, s->beat / rows);
    int32_t q = (i - origin) % row;
    if (q < 0) q += row;
    *before = i - q;
    *after = *before + row;
  }
  // The section's first frame is a row too.
  const int32_t first = s == &b.section[0] ? 0 : s->frame;
  if (*before < first) *before = first;
}

}  // namespace

int32_t rowat(const runstate &rs, int32_t i) {
  int32_t before, after;
  rowsabout(rs, i, &before, &after);
  int32_t r = i - before <= after - i ? before : after;  // a half rounds down: a note is not late
  // The next section's first frame ends the rows of this one.
  for (int s = 1; s < rs.beat.count; ++s)
    if (rs.beat.section[s].frame > before && rs.beat.section[s].frame < r) r = rs.beat.section[s].frame;
  return std::min(std::max(r, int32_t(0)), rs.n);
}

int32_t rowafter(const runstate &rs, int32_t i) {
  int32_t before, after;
  rowsabout(rs, i, &before, &after);
  for (int s = 1; s < rs.beat.count; ++s)
    if (rs.beat.section[s].frame > i && rs.beat.section[s].frame < after) after = rs.beat.section[s].frame;
  return std::min(after, rs.n);
}

int32_t scoretick(const runstate &rs, int32_t i) {
  if (rs.beat.parts <= 1 || i >= rs.n) return tickof(rs, i);
  const int64_t t = tickof(rs, i);
  int64_t before, after;
  gridabout(rs, t, &before, &after);
  // A row's frame lies within a frame or three of its line; the first
  // frame, where it is a row before the first line, from tick 0.
  const int64_t line = i == 0 || t - before <= after - t ? before : after;
  return int32_t(std::max<int64_t>(line, 0));
}

std::size_t keepnotes(scorenote *notes, std::size_t count) {
  // Each key's notes in order of their starts; one cut where the next
  // starts. Notes of one key that start together keep the order they were
  // gathered in (the last of them is the one kept), whatever the standard
  // library's sort does with equal elements: the same notes on every
  // platform.
  std::stable_sort(notes, notes + count, [](const scorenote &a, const scorenote &b) {
    return a.key != b.key ? a.key < b.key : a.start < b.start;
  });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < count; ++k) {
    scorenote v = notes[k];
    if (kept > 0 && notes[kept - 1].key == v.key && notes[kept - 1].end > v.start) {
      notes[kept - 1].end = v.start;
      if (notes[kept - 1].end <= notes[kept - 1].start) --kept;
    }
    if (v.end > v.start) notes[kept++] = v;
  }
  return kept;
}

bool scorenotes(runstate &rs, int ch, bool enabled, buffer<scorenote> &out, std::size_t *total) {
  workspace &ws = *rs.ws;
  const int32_t n = rs.n;
  *total = 0;
  // At most a note in each frame, or a chord of four keys in each row; the
  // segments, at most one a frame, apart.
  if (!out.reserve(std::size_t(maxchord) * (std::size_t(n) + 1))) return false;
  scorenote *seg = out.data;
  std::size_t count = 0;
  if (enabled) {
    if (!ws.scoreevents.reserve(std::size_t(n) + 1)) return false;
    soundcodes(rs, ch);
    const uint16_t *codes = ws.codes.data;
    const int32_t *fine = ws.finepitch;
    scorenote *segs = ws.scoreevents.data;
    std::size_t segments = 0;
    for (int32_t i = 0; i < n;) {
      if (codes[i] == 0) {
        ++i;
        continue;
      }
      const int32_t start = i;
      int32_t low = fine[codes[i] & 0xFFF], high = low, first = low, before = low;
      int peak = codes[i] >> 12;
      for (++i; i < n && codes[i] != 0; ++i) {
        const int32_t x = fine[codes[i] & 0xFFF];
        if (x - before >= 3 * unit / 4 || before - x >= 3 * unit / 4) break;
        before = x;
        low = std::min(low, x);
        high = std::max(high, x);
        peak = std::max(peak, codes[i] >> 12);
      }
      const int key = nearestkey(high - low <= 3 * unit / 2 ? low + (high - low) / 2 : first);
      segs[segments++] = scorenote{start, i, int16_t(key), int16_t(loudness[peak])};
    }
    // Runs of short segments one after the other: arpeggios become chords,
    // the other short ones merge into a neighbour.
    for (std::size_t k = 0; k < segments;) {
      std::size_t j = k;
      while (j < segments && segs[j].end - segs[j].start <= 3 && (j == k || segs[j].start == segs[j - 1].end)) ++j;
      if (j == k) {  // a note of its own
        seg[count++] = segs[k++];
        continue;
      }
      // The run's keys: how many, their span, the one held longest.
      int distinct = 0, loud = 0, low = 127, high = 0, most = segs[k].key;
      bool repeats = false;
      {
        int keys[maxchord + 1], frames[maxchord + 1] = {};
        for (std::size_t q = k; q < j; ++q) {
          loud = std::max(loud, int(segs[q].velocity));
          low = std::min(low, int(segs[q].key));
          high = std::max(high, int(segs[q].key));
          int d = 0;
          while (d < distinct && keys[d] != segs[q].key) ++d;
          repeats |= d < distinct;
          if (d == distinct && distinct <= maxchord) keys[distinct++] = segs[q].key;
          if (d <= maxchord) frames[d] += segs[q].end - segs[q].start;
        }
        for (int d = 1; d < distinct && d <= maxchord; ++d)
          if (frames[d] > frames[0]) frames[0] = frames[d], most = keys[d];
      }
      if (j - k >= 3 && high - low <= 2) {
        // A trill or a wide vibrato: one note, of the key it holds longest.
        seg[count++] = scorenote{segs[k].start, segs[j - 1].end, int16_t(most), int16_t(loud)};
      } else if (j - k >= 3 && !repeats) {
        // A sweep through keys that do not come back (a drum made of tone,
        // a fast slide): its first note.
        seg[count++] = scorenote{segs[k].start, segs[j - 1].end, segs[k].key, int16_t(loud)};
      } else if (j - k >= 3 && distinct >= 2 && distinct <= maxchord) {
        // A chord for each stretch of rows that hold the same keys.
        const int32_t stop = segs[j - 1].end;
        int held[maxchord], nheld = 0;
        std::size_t lo = k;
        for (int32_t from = segs[k].start; from < stop;) {
          const int32_t to = std::max(from + 1, std::min(rowafter(rs, from), stop));
          while (lo < j && segs[lo].end <= from) ++lo;
          int now[maxchord], nnow = 0;
          for (std::size_t q = lo; q < j && segs[q].start < to; ++q) {
            bool seen = false;
            for (int d = 0; d < nnow; ++d) seen |= now[d] == segs[q].key;
            if (!seen && nnow < maxchord) now[nnow++] = segs[q].key;
          }
          bool same = nheld > 0 && nnow <= nheld;
          for (int d = 0; d < nnow && same; ++d) {
            bool in = false;
            for (int e = 0; e < nheld; ++e) in |= held[e] == now[d];
            same = in;
          }
          if (same) {
            for (int d = 1; d <= nheld; ++d) seg[count - std::size_t(d)].end = to;
          } else if (nnow > 0) {
            for (int d = 0; d < nnow; ++d) seg[count++] = scorenote{from, to, int16_t(now[d]), int16_t(loud)};
            std::copy(now, now + nnow, held);
            nheld = nnow;
          }
          from = to;
        }
      } else if (j - k <= 2 && j < segments && segs[j].start == segs[j - 1].end) {
        segs[j].start = segs[k].start;  // grace notes: part of the note they lead into
      } else if (j - k <= 2 && count > 0 && seg[count - 1].end == segs[k].start) {
        seg[count - 1].end = segs[j - 1].end;  // a trailing flick: part of the note before
      } else {
        for (std::size_t q = k; q < j; ++q) seg[count++] = segs[q];  // a quick run: its notes as they are
      }
      k = j;
    }
    // Onto the rows; a channel plays one note or chord at a time.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count; ++k) {
      scorenote v = seg[k];
      v.start = rowat(rs, v.start);
      v.end = rowat(rs, v.end);
      if (v.end <= v.start) v.end = rowafter(rs, v.start);
      if (v.end <= v.start) continue;  // at the very end
      v.key = int16_t(staffkey(v.key));
      // A note that starts later than the one before cuts it; one that
      // starts with it joins it as a chord, or is dropped when both lasted
      // alike (a collapsed ornament).
      if (kept > 0 && seg[kept - 1].start < v.start) {
        for (std::size_t q = kept; q > 0 && seg[q - 1].end > v.start; --q) seg[q - 1].end = v.start;
      }
      seg[kept++] = v;
    }
    count = kept;
  }
  *total = keepnotes(seg, count);
  return true;
}

bool scoretrack(runstate &rs, int ch, int32_t program, bool enabled) {
  const unsigned char opening[3] = {0, static_cast<unsigned char>(0xC0 + ch), databyte(program)};
  putbytes(rs, opening, sizeof opening);
  std::size_t count;
  if (!scorenotes(rs, ch, enabled, rs.ws->scorenotes, &count)) return false;
  int32_t struck = 0;
  return writenotes(rs, static_cast<unsigned char>(0x90 + ch), rs.ws->scorenotes.data, count, &struck);
}

}  // namespace ymscore
