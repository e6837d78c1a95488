// The score: a part for each voice that has notes (and for the drums when
// they are struck), named as the MIDI file's tracks, playing its General
// MIDI program; the measures of the beat; in each measure the part's
// voices one after the other, each filling the measure with its chords and
// rests.
#include <algorithm>

#include "musicxml.h"

namespace ymscore {
namespace musicxml {

namespace {

const char *const partnames[4] = {"Tone A", "Tone B", "Tone C", "Drums"};

// A part is tried on two staves where one leaves at least grandleast
// notes, and grandshare in a hundred of its notes, four or more ledger
// lines off (counted in each measure they sound in).
constexpr int64_t grandleast = 8, grandshare = 5;

// What the piece writer needs while it writes one chord or rest.
struct voicewriter {
  xmlout *x;
  const part *p;
  const chord *c;  // null for a rest
  int voice;
  int staff;   // its staff on a part of two staves; 0 on a part's only staff
  int id;      // the part's number
  int fifths;  // the measure's key signature
  const spellings *spelt;
  bool tiedin, tiedout;  // the chord goes on from the measure before, into the next
  bool hidden;           // a rest of a second voice: not printed
  int32_t stroke;        // a measured tremolo: the length of its strokes; 0 for none
  int marks;             // its strokes' marks on the stem
  int32_t pos;           // the stretch's start from its bar's first
  buffer<xmlitem> *items;
  std::size_t count;     // the voice's values in the measure so far
  bool failed;           // no memory for them
  const xmlhead *heads;  // the measure's pitched heads, spelt
  std::size_t head;      // the next one to write
};

// The dynamics of a velocity: a percentage of 90, in hundredths.
int64_t dynamicsof(int velocity) { return (int64_t(velocity) * 10000 + 45) / 90; }

void piecebody(xmlout &x, const piece &pc, int voice) {
  line(x);
  lit(x, "<voice>");
  number(x, voice + 1);
  lit(x, "</voice>");
  line(x);
  lit(x, "<type>");
  const char *t = typename_(pc.type);
  raw(x, t, std::strlen(t));
  lit(x, "</type>");
  for (int d = 0; d < pc.dots; ++d) {
    line(x);
    lit(x, "<dot/>");
  }
}

// A tuplet's ratio; the unit it counts where it is bracketed.
void timemodification(xmlout &x, const piece &pc, int unit) {
  if (pc.actual == pc.normal) return;
  open(x, "time-modification");
  numberline(x, "actual-notes", pc.actual);
  numberline(x, "normal-notes", pc.normal);
  if (unit > 0) textline(x, "normal-type", typename_(unit));
  close(x, "time-modification");
}

void tupletmark(xmlout &x, char mark) {
  if (mark == 'b' || mark == 'o') {
    line(x);
    lit(x, "<tuplet type=\"start\" bracket=\"yes\"/>");
  }
  if (mark == 'e' || mark == 'o') {
    line(x);
    lit(x, "<tuplet type=\"stop\"/>");
  }
}

const char *accidentalname(int alter) {
  switch (alter) {
    case -2: return "flat-flat";
    case -1: return "flat";
    case 1: return "sharp";
    case 2: return "double-sharp";
    default: return "natural";
  }
}

const char *beamname(char b) {
  switch (b) {
    case 'b': return "begin";
    case 'c': return "continue";
    case 'e': return "end";
    case 'f': return "forward hook";
    default: return "backward hook";
  }
}

void beams(xmlout &x, const xmlitem &it) {
  for (int level = 0; level < 3 && it.beam[level] != 0; ++level) {
    line(x);
    lit(x, "<beam number=\"");
    number(x, level + 1);
    lit(x, "\">");
    const char *b = beamname(it.beam[level]);
    raw(x, b, std::strlen(b));
    lit(x, "</beam>");
  }
}

// The heads of a value of a chord spelt for the key, into out (room for
// the chord's notes); two on one line of the staff (a note and its
// neighbour a semitone off) move one to the next step.
void spellitem(const part &p, int fifths, const xmlitem &it, xmlhead *out) {
  const chord &c = *it.chord;
  for (uint32_t k = 0; k < c.count; ++k) {
    const spelled s = p.spelt->of(p.notes[c.first + k].key, fifths);
    out[k] = xmlhead{it.pos, s.step, s.alter, s.octave, !it.stop, false};
  }
  if (c.count > 16) return;
  for (uint32_t k = 1; k < c.count; ++k) {
    xmlhead &low = out[k - 1], &high = out[k];
    if (low.step != high.step || low.octave != high.octave) continue;
    spelled moved;
    if (neighbour(p.notes[c.first + k].key, spelled{high.step, high.alter, high.octave}, 1, &moved))
      high.step = moved.step, high.alter = moved.alter, high.octave = moved.octave;
    else if (neighbour(p.notes[c.first + k - 1].key, spelled{low.step, low.alter, low.octave}, -1, &moved))
      low.step = moved.step, low.alter = moved.alter, low.octave = moved.octave;
  }
}

void writeitem(voicewriter &w, const xmlitem &it) {
  xmlout &x = *w.x;
  const piece pc{0, it.length, it.type, it.dots, it.actual, it.normal};
  if (it.chord == nullptr) {
    line(x);
    if (it.hidden) lit(x, "<note print-object=\"no\">");
    else lit(x, "<note>");
    ++x.depth;
    line(x);
    lit(x, "<rest/>");
    numberline(x, "duration", pc.length);
    piecebody(x, pc, w.voice);
    timemodification(x, pc, it.tupletunit);
    if (w.staff != 0) numberline(x, "staff", w.staff);
    if (it.tuplet != 0) {
      open(x, "notations");
      tupletmark(x, it.tuplet);
      close(x, "notations");
    }
    close(x, "note");
    return;
  }
  const bool stop = it.stop, start = it.start;
  const part &p = *w.p;
  const xmlhead *heads = p.track != 3 ? w.heads + w.head : nullptr;
  if (heads != nullptr) w.head += it.chord->count;
  for (uint32_t k = 0; k < it.chord->count; ++k) {
    const scorenote &n = p.notes[it.chord->first + k];
    line(x);
    lit(x, "<note dynamics=\"");
    hundredths(x, dynamicsof(n.velocity));
    lit(x, "\">");
    ++x.depth;
    if (k > 0) {
      line(x);
      lit(x, "<chord/>");
    }
    spelled s{};
    drumlook look{};
    line(x);
    if (p.track == 3) {
      look = drumof(n.key);
      lit(x, "<unpitched><display-step>");
      raw(x, &look.step, 1);
      lit(x, "</display-step><display-octave>");
      number(x, look.octave);
      lit(x, "</display-octave></unpitched>");
    } else {
      s = spelled{heads[k].step, heads[k].alter, heads[k].octave};
      lit(x, "<pitch><step>");
      raw(x, &s.step, 1);
      lit(x, "</step>");
      if (s.alter != 0) {
        lit(x, "<alter>");
        number(x, s.alter);
        lit(x, "</alter>");
      }
      lit(x, "<octave>");
      number(x, s.octave);
      lit(x, "</octave></pitch>");
    }
    numberline(x, "duration", pc.length);
    if (stop) {
      line(x);
      lit(x, "<tie type=\"stop\"/>");
    }
    if (start) {
      line(x);
      lit(x, "<tie type=\"start\"/>");
    }
    if (p.track == 3) {
      line(x);
      lit(x, "<instrument id=\"P");
      number(x, w.id);
      lit(x, "-I");
      number(x, n.key);
      lit(x, "\"/>");
    }
    piecebody(x, pc, w.voice);
    if (heads != nullptr && heads[k].shows) {
      line(x);
      lit(x, "<accidental>");
      const char *a = accidentalname(s.alter);
      raw(x, a, std::strlen(a));
      lit(x, "</accidental>");
    }
    timemodification(x, pc, it.tupletunit);
    if (p.track == 3 && look.head != nullptr) {
      line(x);
      lit(x, "<notehead>");
      raw(x, look.head, std::strlen(look.head));
      lit(x, "</notehead>");
    }
    if (w.staff != 0) numberline(x, "staff", w.staff);
    if (k == 0) beams(x, it);
    const bool tremolo = it.stroke > 0 && pc.length > it.stroke;
    const char tuplet = k == 0 ? it.tuplet : 0;
    if (stop || start || tremolo || tuplet != 0) {
      open(x, "notations");
      if (stop) {
        line(x);
        lit(x, "<tied type=\"stop\"/>");
      }
      if (start) {
        line(x);
        lit(x, "<tied type=\"start\"/>");
      }
      tupletmark(x, tuplet);
      if (tremolo) {
        open(x, "ornaments");
        line(x);
        lit(x, "<tremolo type=\"single\">");
        number(x, it.marks);
        lit(x, "</tremolo>");
        close(x, "ornaments");
      }
      close(x, "notations");
    }
    close(x, "note");
  }
}

// A piece of the stretch being collected.
void collectpiece(void *context, const piece &pc) {
  voicewriter &w = *static_cast<voicewriter *>(context);
  if (w.count >= w.items->cap && !w.items->grow(w.items->cap < 256 ? 256 : 2 * w.items->cap)) {
    w.failed = true;
    return;
  }
  xmlitem &it = w.items->data[w.count++];
  it = xmlitem{};
  it.chord = w.c;
  it.length = pc.length;
  it.pos = w.pos + pc.start;
  it.actual = pc.actual;
  it.normal = pc.normal;
  it.type = pc.type;
  it.dots = pc.dots;
  it.hidden = w.hidden;
  it.stroke = w.c != nullptr ? w.stroke : 0;
  it.marks = int8_t(w.marks);
}

// A stretch of a chord or a rest, from tick at in the measure: its pieces,
// tied to each other (but for a tremolo's, strokes of their own), the
// first tied from the measure before and the last to the next where the
// chord goes on.
void stretch(voicewriter &w, const measure &m, int32_t at, int32_t length, int32_t division) {
  const std::size_t from = w.count;
  w.pos = at - m.start + m.offset;
  splitspan(w.pos, length, division, collectpiece, &w);
  if (w.c == nullptr || w.failed) return;
  for (std::size_t q = from; q < w.count; ++q) {
    xmlitem &it = w.items->data[q];
    const bool first = q == from, last = q + 1 == w.count;
    it.stop = w.stroke == 0 && (!first || w.tiedin);
    it.start = w.stroke == 0 && (!last || w.tiedout);
    it.tiedfirst = first && w.tiedin;
  }
}

// Beams by the beat: eighths and shorter within one quarter-note beat,
// not broken by a rest, joined at the first level; the shorter ones at
// the levels of their flags, a lone one with a hook.
void beamitems(xmlitem *items, std::size_t count, int32_t division) {
  for (std::size_t k = 0; k < count;) {
    auto beamable = [&](const xmlitem &it) { return it.chord != nullptr && it.type >= 3 && it.type <= 5; };
    if (!beamable(items[k])) {
      ++k;
      continue;
    }
    const int32_t beat = items[k].pos / division;
    std::size_t j = k + 1;
    while (j < count && beamable(items[j]) && items[j].pos / division == beat &&
           (items[j].pos + items[j].length - 1) / division == beat)
      ++j;
    if ((items[k].pos + items[k].length - 1) / division != beat) j = k + 1;  // a value over the beat: alone
    if (j - k >= 2) {
      for (int level = 0; level < 3; ++level) {
        for (std::size_t q = k; q < j; ++q) {
          if (items[q].type < 3 + level) continue;
          const bool before = q > k && items[q - 1].type >= 3 + level;
          const bool after = q + 1 < j && items[q + 1].type >= 3 + level;
          items[q].beam[level] = before && after ? 'c' : before ? 'e' : after ? 'b' : q == k ? 'f' : 'k';
        }
      }
    }
    k = j;
  }
}

struct partstate;

// How many chords from k on are the same chord struck again at once, each
// of the same length, an eighth or shorter, all within the measure (1 for
// none); *marks: the strokes' marks on a stem. Four strokes or more are
// written as one chord with a measured tremolo.
std::size_t repeats(const partstate &ps, std::size_t k, std::size_t stop, const measure &m, int32_t division,
                    int *marks);

struct partstate {
  const scorenote *notes;
  const chord *chords;
  std::size_t count;
  int voices;
  std::size_t from[65], at[65];  // each voice's chords: its first, and the first not yet finished
};

// A staff of a part: its notes (the part's, or their share on a part of
// two staves) and their chords, its clefs and octave lines (none for the
// drums), the number of its first voice less one, its number (0 on a
// part's only staff).
struct staffdata {
  part p;
  partstate ps;
  const int8_t *shifts, *bass;
  int voicebase;
  int number;
};

voicewriter makewriter(xmlout &x, const staffdata &sd, int id, int fifths, int v, buffer<xmlitem> &items) {
  voicewriter w{};
  w.x = &x;
  w.items = &items;
  w.id = id;
  w.fifths = fifths;
  w.spelt = sd.p.spelt;
  w.p = &sd.p;
  w.voice = sd.voicebase + v;
  w.staff = sd.number;
  return w;
}

// Voice v's values in the measure, after the items' first *count, beamed;
// *count moves past them. *whole: the measure is the voice's rest (none
// collected).
bool collectvoice(xmlout &x, staffdata &sd, int id, int fifths, int v, const measure &m, int32_t division,
                  buffer<xmlitem> &items, std::size_t *count, bool *whole) {
  partstate &ps = sd.ps;
  voicewriter w = makewriter(x, sd, id, fifths, v, items);
  w.count = *count;
  *whole = false;
  const int32_t ms = m.start, me = m.start + m.length;
  std::size_t k = ps.at[v];
  const std::size_t stop = ps.from[v + 1];
  while (k < stop && ps.chords[k].end <= ms) ++k;
  ps.at[v] = k;
  if (v == 0 && (k == stop || ps.chords[k].start >= me) && !m.implicit && !m.continued) {
    *whole = true;
    return true;
  }
  int32_t pos = ms;
  for (; k < stop && ps.chords[k].start < me; ++k) {
    const chord &c = ps.chords[k];
    const int32_t s = std::max(c.start, ms), e = std::min(c.end, me);
    if (s > pos) {
      w.c = nullptr;
      w.hidden = v > 0;
      stretch(w, m, pos, s - pos, division);
    }
    w.c = &c;
    w.tiedin = c.start < ms;
    w.tiedout = c.end > me;
    const std::size_t run = repeats(ps, k, stop, m, division, &w.marks);
    if (run >= 4) {
      // The chord struck again and again: one longer chord, its strokes
      // marked on the stem.
      w.stroke = c.end - c.start;
      const int32_t end = c.start + int32_t(run) * w.stroke;
      stretch(w, m, s, end - s, division);
      w.stroke = 0;
      pos = end;
      k += run - 1;
      continue;
    }
    stretch(w, m, s, e - s, division);
    pos = e;
    if (c.end > me) break;
  }
  ps.at[v] = k;
  if (pos < me) {
    w.c = nullptr;
    w.hidden = v > 0;
    stretch(w, m, pos, me - pos, division);
  }
  if (w.failed) return false;
  brackettuplets(items.data + *count, w.count - *count, division);
  beamitems(items.data + *count, w.count - *count, division);
  *count = w.count;
  return true;
}

void wholerest(xmlout &x, const measure &m, const staffdata &sd) {
  line(x);
  lit(x, "<note>");
  ++x.depth;
  line(x);
  lit(x, "<rest measure=\"yes\"/>");
  numberline(x, "duration", m.length);
  numberline(x, "voice", sd.voicebase + 1);
  if (sd.number != 0) numberline(x, "staff", sd.number);
  close(x, "note");
}

// The accidentals of a staff's measure: its heads walked in order of time,
// those struck together in the order written. A struck head shows one
// where its alteration differs from what its line (step and octave) holds
// -- the key signature's, or the last one struck on the line earlier in
// the bar, whatever the voice -- or from another head struck on the line
// at the same time; after each onset the line holds the alteration struck
// there last. A head tied from the one before shows none and leaves its
// line as it was.
bool placeaccidentals(xmlhead *heads, std::size_t count, int fifths, bool voices, buffer<uint32_t> &order) {
  if (count == 0) return true;
  if (!order.reserve(count)) return false;
  uint32_t *o = order.data;
  for (std::size_t k = 0; k < count; ++k) o[k] = uint32_t(k);
  // Each voice's heads are in order of time already; the voices' merged.
  if (voices)
    std::sort(o, o + count, [heads](uint32_t a, uint32_t b) {
      return heads[a].pos != heads[b].pos ? heads[a].pos < heads[b].pos : a < b;
    });
  int8_t held[7 * 12], first[7 * 12];
  bool mixed[7 * 12];
  std::size_t seen[7 * 12];  // the onset (its first head + 1) that last struck the line
  for (int step = 0; step < 7; ++step) {
    const int8_t a = int8_t(keyalter(char('A' + step), fifths));
    for (int oct = 0; oct < 12; ++oct) held[step * 12 + oct] = a, seen[step * 12 + oct] = 0;
  }
  auto slot = [](const xmlhead &h) { return (h.step - 'A') * 12 + (h.octave < 0 ? 0 : h.octave > 11 ? 11 : h.octave); };
  for (std::size_t k = 0; k < count;) {
    std::size_t j = k;
    while (j < count && heads[o[j]].pos == heads[o[k]].pos) ++j;
    for (std::size_t q = k; q < j; ++q) {
      const xmlhead &h = heads[o[q]];
      if (!h.fresh) continue;
      const int l = slot(h);
      if (seen[l] != k + 1) seen[l] = k + 1, first[l] = h.alter, mixed[l] = false;
      else if (first[l] != h.alter) mixed[l] = true;
    }
    for (std::size_t q = k; q < j; ++q) {
      xmlhead &h = heads[o[q]];
      if (h.fresh) h.shows = mixed[slot(h)] || h.alter != held[slot(h)];
    }
    for (std::size_t q = k; q < j; ++q)
      if (heads[o[q]].fresh) held[slot(heads[o[q]])] = heads[o[q]].alter;
    k = j;
  }
  return true;
}

std::size_t repeats(const partstate &ps, std::size_t k, std::size_t stop, const measure &m, int32_t division,
                    int *marks) {
  const int32_t ms = m.start, me = m.start + m.length;
  const chord &c = ps.chords[k];
  const int32_t l = c.end - c.start;
  int type = 3;
  while (type <= 5 && int64_t(l) << type != int64_t(division) * 4) ++type;
  // The strokes lie on their own grid in the bar, so that the run is
  // written in values of whole strokes.
  if (type > 5 || c.end > me || c.start < ms || (c.start - ms + m.offset) % l != 0) return 1;
  const scorenote *notes = ps.notes;
  std::size_t j = k + 1;
  for (; j < stop; ++j) {
    const chord &d = ps.chords[j];
    if (d.start != ps.chords[j - 1].end || d.end - d.start != l || d.end > me || d.count != c.count) break;
    bool same = true;
    for (uint32_t q = 0; q < c.count && same; ++q) same = notes[c.first + q].key == notes[d.first + q].key;
    if (!same) break;
  }
  *marks = type - 2;
  return j - k;
}

// Whether voice v has a chord in the measure.
bool voicein(partstate &ps, int v, const measure &m) {
  std::size_t k = ps.at[v];
  const std::size_t stop = ps.from[v + 1];
  while (k < stop && ps.chords[k].end <= m.start) ++k;
  ps.at[v] = k;
  return k < stop && ps.chords[k].start < m.start + m.length;
}

void tempodirection(xmlout &x, uint32_t tempo) {
  const int64_t bpm = (int64_t(6000000000) + tempo / 2) / tempo;  // hundredths
  line(x);
  lit(x, "<direction placement=\"above\">");
  ++x.depth;
  open(x, "direction-type");
  line(x);
  lit(x, "<metronome parentheses=\"no\"><beat-unit>quarter</beat-unit><per-minute>");
  hundredths(x, bpm);
  lit(x, "</per-minute></metronome>");
  close(x, "direction-type");
  line(x);
  lit(x, "<sound tempo=\"");
  hundredths(x, bpm);
  lit(x, "\"/>");
  close(x, "direction");
}

// A shuffle's swing mark, or the straight rows after one.
void swingdirection(xmlout &x, const swung *s) {
  line(x);
  lit(x, "<direction placement=\"above\">");
  ++x.depth;
  open(x, "direction-type");
  if (s == nullptr) textline(x, "words", "Straight");
  else textline(x, "words", s->eighths ? "Swing" : "Swing 16ths");
  close(x, "direction-type");
  open(x, "sound");
  open(x, "swing");
  if (s == nullptr) {
    line(x);
    lit(x, "<straight/>");
  } else {
    numberline(x, "first", s->first);
    numberline(x, "second", s->second);
    textline(x, "swing-type", s->eighths ? "eighth" : "16th");
  }
  close(x, "swing");
  close(x, "sound");
  close(x, "direction");
}

void timesignature(xmlout &x, const measure &m) {
  open(x, "time");
  numberline(x, "beats", m.beats);
  numberline(x, "beat-type", m.beattype);
  close(x, "time");
}

// An octave line begun (over the measure) or ended (after it), on staff
// (0: the part's only one).
void octaveshift(xmlout &x, int shift, bool stop, int staff) {
  const int size = shift == 1 || shift == -1 ? 8 : 15;
  line(x);
  if (stop) lit(x, "<direction>");
  else if (shift > 0) lit(x, "<direction placement=\"above\">");
  else lit(x, "<direction placement=\"below\">");
  ++x.depth;
  open(x, "direction-type");
  line(x);
  if (stop) lit(x, "<octave-shift type=\"stop\" size=\"");
  else if (shift > 0) lit(x, "<octave-shift type=\"down\" size=\"");
  else lit(x, "<octave-shift type=\"up\" size=\"");
  number(x, size);
  // Each staff's line numbered, so that the lines of two staves at once
  // are told apart.
  if (staff != 0) {
    lit(x, "\" number=\"");
    number(x, staff);
  }
  lit(x, "\"/>");
  close(x, "direction-type");
  if (staff != 0) numberline(x, "staff", staff);
  close(x, "direction");
}

void clefof(xmlout &x, const clef &c, int staff) {
  line(x);
  if (staff == 0) {
    lit(x, "<clef>");
  } else {
    lit(x, "<clef number=\"");
    number(x, staff);
    lit(x, "\">");
  }
  ++x.depth;
  if (c.sign == 'P') {
    textline(x, "sign", "percussion");
  } else {
    line(x);
    lit(x, "<sign>");
    raw(x, &c.sign, 1);
    lit(x, "</sign>");
    numberline(x, "line", c.line);
    if (c.octave != 0) numberline(x, "clef-octave-change", c.octave);
  }
  close(x, "clef");
}

// The part's measures, each staff's voices one after the other.
bool writepart(xmlout &x, int id, bool first, const measure *measures, std::size_t count, int32_t division,
               staffdata *staves, int nstaves, const int8_t *keys, const swung *swings, int nswings,
               buffer<xmlitem> &items, buffer<xmlhead> &heads, buffer<uint32_t> &order, buffer<xmlextent> &extents,
               std::size_t *nextents) {
  const bool pitched = staves[0].p.track != 3;
  line(x);
  lit(x, "<part id=\"P");
  number(x, id);
  lit(x, "\">");
  ++x.depth;
  int beats = 0, beattype = 0;
  int number_ = 0, piece = 0;
  for (std::size_t mi = 0; mi < count && !x.full; ++mi) {
    const measure &m = measures[mi];
    line(x);
    lit(x, "<measure number=\"");
    // The later pieces of a bar split over a line break: its number and a letter.
    piece = mi > 0 && measures[mi - 1].continued ? piece + 1 : 0;
    if (piece > 0) {
      number(x, number_);
      const char letter = char('a' + (piece - 1) % 26);
      raw(x, &letter, 1);
    } else {
      number(x, mi == 0 && m.implicit ? 0 : ++number_);
    }
    if (m.implicit) lit(x, "\" implicit=\"yes\">");
    else lit(x, "\">");
    ++x.depth;
    if (piece > 0) {
      line(x);
      lit(x, "<print new-system=\"yes\"/>");
    }
    const bool newtime = m.beats != beats || m.beattype != beattype;
    const bool newkey = pitched && mi > 0 && keys[mi] != keys[mi - 1];
    bool newclef[2] = {false, false};
    for (int s = 0; s < nstaves; ++s)
      newclef[s] = staves[s].bass != nullptr && mi > 0 && staves[s].bass[mi] != staves[s].bass[mi - 1];
    if (mi == 0 || newtime || newkey || newclef[0] || newclef[1]) {
      open(x, "attributes");
      if (mi == 0) {
        numberline(x, "divisions", division);
      }
      if (pitched && (mi == 0 || keys[mi] != keys[mi - 1])) {
        open(x, "key");
        numberline(x, "fifths", keys[mi]);
        close(x, "key");
      }
      if (mi == 0 || newtime) timesignature(x, m);
      if (mi == 0 && nstaves > 1) {  // a piano's staves, under a brace
        numberline(x, "staves", nstaves);
        textline(x, "part-symbol", "brace");
      }
      for (int s = 0; s < nstaves; ++s) {
        if (mi != 0 && !newclef[s]) continue;
        const staffdata &sd = staves[s];
        clefof(x, sd.bass == nullptr ? sd.p.staff : sd.bass[mi] ? clef{'F', 4, 0} : clef{'G', 2, 0}, sd.number);
      }
      close(x, "attributes");
      beats = m.beats;
      beattype = m.beattype;
    }
    if (first && m.tempo != 0) tempodirection(x, m.tempo);
    if (first)
      for (int k = 0; k < nswings; ++k) {
        if (swings[k].from == m.start) swingdirection(x, &swings[k]);
        else if (swings[k].to == m.start && (k + 1 == nswings || swings[k + 1].from != m.start))
          swingdirection(x, nullptr);
      }
    for (int s = 0; s < nstaves; ++s) {
      staffdata &sd = staves[s];
      partstate &ps = sd.ps;
      const part &p = sd.p;
      const int8_t *shifts = sd.shifts;
      if (s > 0) {  // the staff before filled the measure
        open(x, "backup");
        numberline(x, "duration", m.length);
        close(x, "backup");
      }
      const int shift = shifts != nullptr ? shifts[mi] : 0;
      if (shift != 0 && (mi == 0 || shifts[mi - 1] != shift)) octaveshift(x, shift, false, sd.number);
      // Every voice's values first: the accidentals are the staff's.
      std::size_t ends[66];
      ends[0] = 0;
      bool whole = false, in[65], voices = false;
      for (int v = 0; v < ps.voices; ++v) {
        ends[v + 1] = ends[v];
        in[v] = v == 0 || voicein(ps, v, m);
        voices |= v > 0 && in[v];
        bool rest = false;
        if (in[v] && !collectvoice(x, sd, id, keys[mi], v, m, division, items, &ends[v + 1], &rest)) return false;
        if (v == 0) whole = rest;
      }
      std::size_t nheads = 0;
      if (pitched) {
        for (std::size_t q = 0; q < ends[ps.voices]; ++q) {
          const xmlitem &it = items.data[q];
          if (it.chord == nullptr) continue;
          if (nheads + it.chord->count > heads.cap &&
              !heads.grow(std::max<std::size_t>(nheads + it.chord->count, heads.cap < 256 ? 256 : 2 * heads.cap)))
            return false;
          spellitem(p, keys[mi], it, heads.data + nheads);
          nheads += it.chord->count;
        }
        if (!placeaccidentals(heads.data, nheads, keys[mi], voices, order)) return false;
      }
      if (!measureroom(extents, nextents, uint32_t(mi), p, items.data, ends[ps.voices], pitched ? heads.data : nullptr,
                       order))
        return false;
      std::size_t head = 0;
      for (int v = 0; v < ps.voices; ++v) {
        if (!in[v]) continue;
        if (v > 0) {
          open(x, "backup");
          numberline(x, "duration", m.length);
          close(x, "backup");
        }
        voicewriter w = makewriter(x, sd, id, keys[mi], v, items);
        w.heads = heads.data;
        w.head = head;
        if (v == 0 && whole) wholerest(x, m, sd);
        for (std::size_t q = ends[v]; q < ends[v + 1]; ++q) writeitem(w, items.data[q]);
        head = w.head;
        if (v == 0 && shift != 0 && (mi + 1 == count || shifts[mi + 1] != shift)) octaveshift(x, shift, true, sd.number);
      }
    }
    if (m.continued) {
      line(x);
      lit(x, "<barline location=\"right\"><bar-style>dashed</bar-style></barline>");
    }
    close(x, "measure");
  }
  close(x, "part");
  return true;
}

void scorepart(xmlout &x, const part &p, int id) {
  line(x);
  lit(x, "<score-part id=\"P");
  number(x, id);
  lit(x, "\">");
  ++x.depth;
  textline(x, "part-name", partnames[p.track]);
  if (p.track != 3) {
    line(x);
    lit(x, "<score-instrument id=\"P");
    number(x, id);
    lit(x, "-I1\">");
    ++x.depth;
    textline(x, "instrument-name", partnames[p.track]);
    close(x, "score-instrument");
    line(x);
    lit(x, "<midi-instrument id=\"P");
    number(x, id);
    lit(x, "-I1\">");
    ++x.depth;
    numberline(x, "midi-channel", p.track + 1);
    numberline(x, "midi-program", databyte(p.program) + 1);
    close(x, "midi-instrument");
  } else {
    bool used[128] = {};
    for (std::size_t k = 0; k < p.count; ++k) used[p.notes[k].key & 0x7F] = true;
    for (int key = 0; key < 128; ++key) {
      if (!used[key]) continue;
      line(x);
      lit(x, "<score-instrument id=\"P");
      number(x, id);
      lit(x, "-I");
      number(x, key);
      lit(x, "\">");
      ++x.depth;
      textline(x, "instrument-name", drumof(key).name);
      close(x, "score-instrument");
    }
    for (int key = 0; key < 128; ++key) {
      if (!used[key]) continue;
      line(x);
      lit(x, "<midi-instrument id=\"P");
      number(x, id);
      lit(x, "-I");
      number(x, key);
      lit(x, "\">");
      ++x.depth;
      numberline(x, "midi-channel", 10);
      numberline(x, "midi-unpitched", key + 1);
      close(x, "midi-instrument");
    }
  }
  close(x, "score-part");
}

}  // namespace
}  // namespace musicxml

using namespace musicxml;

int32_t writemusicxml(runstate &rs, const options &opt, fault *why) {
  workspace &ws = *rs.ws;
  *why = fault::none;
  // The score rules' notes of each track: the list the MIDI writer reads.
  std::size_t counts[4] = {};
  for (int ch = 0; ch < 3; ++ch)
    if (!scorenotes(rs, ch, (opt.voices >> ch & 1) != 0, ws.partnotes[ch], &counts[ch])) {
      *why = fault::nomemory;
      return 0;
    }
  if (opt.drums != drumrule::none && !noisetrack(rs, true, true, &ws.partnotes[3], &counts[3])) {
    *why = fault::nomemory;
    return 0;
  }
  rs.scorestruck = int32_t(counts[0] + counts[1] + counts[2] + counts[3]);
  // Onto the file's ticks, in order of time.
  const int scale = tickscale(rs);
  part parts[4];
  int nparts = 0;
  for (int t = 0; t < 4; ++t) {
    scorenote *notes = ws.partnotes[t].data;
    const std::size_t n = counts[t];
    if (n == 0) continue;
    for (std::size_t k = 0; k < n; ++k) {
      notes[k].start = scale * tickof(rs, notes[k].start);
      notes[k].end = scale * tickof(rs, notes[k].end);
    }
    std::sort(notes, notes + n, [](const scorenote &a, const scorenote &b) {
      return a.start != b.start ? a.start < b.start : a.end != b.end ? a.end < b.end : a.key < b.key;
    });
    part &p = parts[nparts++];
    p.track = t;
    p.notes = notes;
    p.count = n;
    p.program = t < 3 ? opt.program[t] : 0;
    p.staff = t < 3 ? chooseclef(notes, n) : clef{'P', 2, 0};
  }
  if (nparts == 0) {  // a score has a part: the first voice's, resting
    part &p = parts[nparts++];
    p.track = 0;
    p.notes = nullptr;
    p.count = 0;
    p.program = opt.program[0];
    p.staff = clef{'G', 2, 0};
  }
  spellings spelt;
  buildspellings(spelt);
  for (int k = 0; k < nparts; ++k) parts[k].spelt = &spelt;
  swung swings[maxsections];
  const int nswings = planswing(rs, parts, nparts, scale, swings);
  std::size_t nmeasures = 0;
  const bool measured = buildmeasures(rs, opt, ws.xmlmeasures, &nmeasures);
  for (std::size_t m = 0; measured && m < nmeasures; ++m) {
    ws.xmlmeasures.data[m].start *= scale;
    ws.xmlmeasures.data[m].length *= scale;
    ws.xmlmeasures.data[m].offset *= scale;
  }
  if (!measured ||
      !findkeys(parts, nparts, ws.xmlmeasures.data, nmeasures, ws.xmlkeys, ws.xmlweights)) {
    *why = fault::nomemory;
    return 0;
  }
  // The score is written, then written again with the bars too wide for a
  // line split over a line break, until every bar fits: a few rounds at
  // most (a split bar's later pieces restate their accidentals, which can
  // widen them).
  xmlout x;
  for (int round = 0;; ++round) {
    std::size_t nextents = 0;
    if (!startxml(x, ws.mid, std::size_t(xmlcap)) || !header(x, rs, ws.xmltext)) {
      *why = fault::nomemory;
      return 0;
    }
    open(x, "part-list");
    for (int k = 0; k < nparts; ++k) scorepart(x, parts[k], k + 1);
    close(x, "part-list");
    for (int k = 0; k < nparts && !x.full; ++k) {
      const part &p = parts[k];
      staffdata staves[2];
      int nstaves = 1;
      staves[0].p = p;
      const bool pitched = p.track != 3;
      int64_t left = 0;
      if (pitched && !planstaff(p, ws.xmlkeys.data, ws.xmlmeasures.data, nmeasures, spelt, ws.xmlstaff, &left)) {
        *why = fault::nomemory;
        return 0;
      }
      // A part that one staff can't hold, on two where they hold it clearly
      // better: a second staff costs room in every system.
      if (pitched && left >= grandleast && left * 100 >= int64_t(p.count) * grandshare) {
        std::size_t upper = 0;
        if (!plangrand(p, ws.xmlkeys.data, ws.xmlmeasures.data, nmeasures, spelt, ws.xmlgrand, &upper)) {
          *why = fault::nomemory;
          return 0;
        }
        if (upper > 0 && upper < p.count) {
          part high = p, low = p;
          high.notes = ws.xmlgrand.notes.data;
          high.count = upper;
          high.staff = clef{'G', 2, 0};
          low.notes = ws.xmlgrand.notes.data + upper;
          low.count = p.count - upper;
          low.staff = clef{'F', 4, 0};
          int64_t lefthigh = 0, leftlow = 0;
          if (!planstaff(high, ws.xmlkeys.data, ws.xmlmeasures.data, nmeasures, spelt, ws.xmlstaff, &lefthigh) ||
              !planstaff(low, ws.xmlkeys.data, ws.xmlmeasures.data, nmeasures, spelt, ws.xmlgrand.staff, &leftlow)) {
            *why = fault::nomemory;
            return 0;
          }
          if (2 * (lefthigh + leftlow) <= left) {
            staves[0].p = high;
            staves[1].p = low;
            nstaves = 2;
          } else if (!planstaff(p, ws.xmlkeys.data, ws.xmlmeasures.data, nmeasures, spelt, ws.xmlstaff, &left)) {
            *why = fault::nomemory;
            return 0;
          }
        }
      }
      for (int s = 0; s < nstaves; ++s) {
        staffdata &sd = staves[s];
        partstate &ps = sd.ps;
        ps = partstate{};
        buffer<chord> &chords = s == 0 ? ws.xmlchords : ws.xmlgrand.chords;
        if (!buildchords(sd.p.notes, sd.p.count, chords, &ps.count, &ps.voices)) {
          *why = fault::nomemory;
          return 0;
        }
        ps.chords = chords.data;
        ps.notes = sd.p.notes;
        if (ps.voices == 0) ps.voices = 1;
        // Each voice's chords lie together, in order of start.
        std::size_t c = 0;
        for (int v = 0; v <= ps.voices; ++v) {
          while (c < ps.count && ps.chords[c].voice < v) ++c;
          ps.from[v] = ps.at[v] = c;
        }
        const xmlstaffplan &plan = s == 0 ? ws.xmlstaff : ws.xmlgrand.staff;
        sd.shifts = pitched ? plan.shift.data : nullptr;
        sd.bass = pitched ? plan.bass.data : nullptr;
        sd.number = nstaves > 1 ? s + 1 : 0;
        // The lower staff's voices after the upper's, from the fifth on.
        sd.voicebase = s == 0 ? 0 : std::max(4, staves[0].ps.voices);
      }
      if (!writepart(x, k + 1, k == 0, ws.xmlmeasures.data, nmeasures, scale * rs.division, staves, nstaves,
                     ws.xmlkeys.data, swings, nswings, ws.xmlitems, ws.xmlheads, ws.xmlorder, ws.xmlextents,
                     &nextents)) {
        *why = fault::nomemory;
        return 0;
      }
    }
    if (x.full || round == 3) break;
    bool split = false;
    if (!splitwide(ws.xmlmeasures, &nmeasures, ws.xmlkeys, ws.xmlextents, nextents, scale * rs.division,
                   ws.xmlweights, &split)) {
      *why = fault::nomemory;
      return 0;
    }
    if (!split) break;
  }
  x.depth = 0;
  lit(x, "\n</score-partwise>\n");
  if (x.full) {  // the limit was reached, or the memory to reach it could not be had
    *why = x.overlimit ? fault::outputlarge : fault::nomemory;
    return 0;
  }
  rs.base = ws.mid.data;
  rs.cur = x.cur;
  return int32_t(xmlsize(x));
}

}  // namespace ymscore
