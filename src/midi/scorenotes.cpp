// The MIDI events of the score rules' notes: each kept note a note-on at
// its start and a note-off at its end, in frame order.
#include <algorithm>

#include "../voice/soundevents.h"

namespace ymscore {

using namespace soundrules;

bool writenotes(runstate &rs, unsigned char status, const scorenote *notes, std::size_t count, int32_t *struck) {
  workspace &ws = *rs.ws;
  if (!ws.scoreevents.reserve(2 * count + 1)) return false;
  scorenote *ev = ws.scoreevents.data;
  std::size_t events = 0;
  for (std::size_t k = 0; k < count; ++k) {
    ev[events++] = scorenote{notes[k].start, 1, notes[k].key, notes[k].velocity};
    ev[events++] = scorenote{notes[k].end, 0, notes[k].key, 0};
  }
  // In frame order, the note-offs of a frame before its note-ons.
  std::sort(ev, ev + events, [](const scorenote &a, const scorenote &b) {
    return a.start != b.start ? a.start < b.start : a.end != b.end ? a.end < b.end : a.key < b.key;
  });
  writer w = startwriter(rs, 0);  // no running status yet: the first event writes its own
  for (std::size_t k = 0; k < events; ++k) {
    room(w, 8);
    if (rs.beat.parts > 1) eventat(w, scoretick(rs, ev[k].start), status, ev[k].key, ev[k].end != 0 ? ev[k].velocity : 0);
    else event(w, ev[k].start, status, ev[k].key, ev[k].end != 0 ? ev[k].velocity : 0);
  }
  *struck += int32_t(count);
  finish(w);
  return true;
}

}  // namespace ymscore
