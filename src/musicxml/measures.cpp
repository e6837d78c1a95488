// The measures: the bars the MIDI file's time signatures give, in ticks.
//
// Under the beat rule, bars of the section's meter from the downbeat; the
// frames before it a pickup, written as an implicit first measure in the
// meter that follows; at each change of speed, the bar cut short before it
// (a signature of its own where one fits its length, an implicit measure
// where none does), then the new tempo and meter. Without a beat, bars of
// 4/4 (3/4 under the frames and classic tempo rules, as the MIDI file
// says) from the first frame. The last bar is whole: the measure is filled
// with rests after the song's end.
#include "musicxml.h"

namespace ymscore {
namespace musicxml {

namespace {

struct builder {
  buffer<measure> *out;
  std::size_t count = 0;
  bool failed = false;
};

void add(builder &b, int32_t start, int32_t length, int32_t offset, int beats, int beattype, bool implicit,
         uint32_t tempo) {
  if (b.failed || length <= 0) return;
  if (b.count >= b.out->cap && !b.out->grow(b.out->cap < 64 ? 64 : b.out->cap * 2)) {
    b.failed = true;
    return;
  }
  b.out->data[b.count++] = measure{start, length, offset, int16_t(beats), int16_t(beattype), implicit, tempo, false};
}

// Bars of length ticks from start up to end (the last one whole), the first
// of them with the tempo.
void bars(builder &b, int32_t start, int32_t end, int32_t length, int beats, uint32_t tempo, bool last) {
  for (int32_t at = start; at < end || (at == start && last && b.count == 0); at += length) {
    add(b, at, length, 0, beats, 4, false, at == start ? tempo : 0);
    if (b.failed) return;
    if (!last && at + length > end) break;
  }
}

}  // namespace

bool buildmeasures(const runstate &rs, const options &opt, buffer<measure> &out, std::size_t *count) {
  builder b{&out};
  const int32_t end = tickof(rs, rs.n);
  const int32_t quarter = rs.division;
  const beatfound &bt = rs.beat;
  if (!bt.found) {
    const int beats = opt.tempo == temporule::beat ? 4 : 3;
    const uint32_t tempo = tempoof(rs, opt.tempo == temporule::classic ? temporule::classic : temporule::frames);
    bars(b, 0, end, beats * quarter, beats, tempo, true);
  } else {
    int32_t at = 0;  // ticks written so far
    const beatsection &first = bt.section[0];
    uint32_t tempo = beattempo(rs, first.beat);
    if (bt.pickup > 0) {
      const int32_t t = tickof(rs, bt.pickup);
      const int32_t bar = first.meter * quarter;
      add(b, 0, t, bar > t ? bar - t : 0, first.meter, 4, true, tempo);
      tempo = 0;
      at = t;
    }
    int32_t line = bt.pickup;  // a bar line of the section before, in frames
    for (int s = 0; s < bt.count; ++s) {
      const beatsection &now = bt.section[s];
      const int32_t to = s + 1 < bt.count ? bt.section[s + 1].frame : -1;
      const int32_t bar = now.meter * quarter;
      if (to < 0) {
        bars(b, at, end, bar, now.meter, tempo, true);
        break;
      }
      // Whole bars up to the last bar line before the change, then the bar
      // cut short.
      const int32_t framebar = now.beat * now.meter;
      int32_t last = to > line ? to - (to - line) % framebar : line;
      if (last > to) last = to;
      const int32_t lasttick = tickof(rs, last);
      bars(b, at, lasttick, bar, now.meter, tempo, false);
      tempo = 0;
      if (last < to) {
        int num = 0, pow = 0;
        const int32_t t0 = lasttick, t1 = tickof(rs, to);
        if (barsignature(to - last, now.beat, &num, &pow)) add(b, t0, t1 - t0, 0, num, 1 << pow, false, 0);
        else add(b, t0, t1 - t0, 0, now.meter, 4, true, 0);
      }
      at = tickof(rs, to);
      line = to;
      tempo = beattempo(rs, bt.section[s + 1].beat);
    }
  }
  if (b.count == 0) add(b, 0, 4 * quarter, 0, 4, 4, false, tempoof(rs, temporule::frames));
  if (b.failed) return false;
  *count = b.count;
  return true;
}

}  // namespace musicxml
}  // namespace ymscore
