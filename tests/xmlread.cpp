/*
 * Reads a MusicXML score and a MIDI file into the same kind of sorted note list, so that the two
 * can be compared. For the score, a small lexer hands out tags and text; opening tags reset or set
 * the state of what is being read, closing tags take the text gathered since, and the end of a
 * note or measure turns that state into played notes or complaints. Score times are in the score's
 * divisions until rescale brings them to another division. The schema check stands apart and
 * leaves the work to xmllint.
 */
#include "xmlread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>

// Orders by all the fields that == compares, so two lists with the same notes are identical once
// sorted, in whatever order the notes were found.
bool playednote::operator<(const playednote &o) const {
  if (track != o.track) return track < o.track;
  if (onset != o.onset) return onset < o.onset;
  if (key != o.key) return key < o.key;
  return length < o.length;
}

bool playednote::operator==(const playednote &o) const {
  return track == o.track && key == o.key && onset == o.onset && length == o.length;
}

namespace {

// One tag or text run of the document.
struct token {
  // A self-closing tag sets empty and is followed by no closing token; with tag false only text is
  // filled.
  bool tag = false, closing = false, empty = false;
  std::string name, text;
  std::map<std::string, std::string> attrs;
};

struct lexer {
  // A reference, not a copy: the document must outlive the lexer.
  const std::string &s;
  std::size_t at = 0;
  bool next(token &t) {
    t = token();
    while (at < s.size()) {
      if (s[at] != '<') {
        const std::size_t end = s.find('<', at);
        t.text = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? s.size() : end;
        // Runs of white space alone are skipped, so the indentation between elements never
        // replaces the text of the last one.
        if (t.text.find_first_not_of(" \n\r\t") != std::string::npos) return true;
        continue;
      }
      // Tested before the "<!" case below, which would also match but stops at the first '>', and
      // a comment may contain one.
      if (s.compare(at, 4, "<!--") == 0) {
        at = s.find("-->", at);
        at = at == std::string::npos ? s.size() : at + 3;
        continue;
      }
      if (s.compare(at, 2, "<?") == 0 || s.compare(at, 2, "<!") == 0) {
        at = s.find('>', at);
        at = at == std::string::npos ? s.size() : at + 1;
        continue;
      }
      const std::size_t end = s.find('>', at);
      if (end == std::string::npos) return false;
      std::string body = s.substr(at + 1, end - at - 1);
      at = end + 1;
      t.tag = true;
      if (!body.empty() && body[0] == '/') t.closing = true, body.erase(0, 1);
      if (!body.empty() && body.back() == '/') t.empty = true, body.pop_back();
      std::size_t p = body.find_first_of(" \n\t");
      t.name = body.substr(0, p);
      while (p != std::string::npos && p < body.size()) {
        p = body.find_first_not_of(" \n\t", p);
        if (p == std::string::npos) break;
        const std::size_t eq = body.find('=', p);
        if (eq == std::string::npos) break;
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside. In part id="P1" the '=' is at 7, the value runs from 9 up to the quote at 11,
        // and the search goes on at 12.
        const char q = body[eq + 1];
        const std::size_t close = body.find(q, eq + 2);
        t.attrs[body.substr(p, eq - p)] = body.substr(eq + 2, close - eq - 2);
        p = close + 1;
      }
      return true;
    }
    return false;
  }
};

// Semitones above C; anything but A to G counts as C.
int stepvalue(char c) {
  static const int v[7] = {9, 11, 0, 2, 4, 5, 7};  // A to G
  return c >= 'A' && c <= 'G' ? v[c - 'A'] : 0;
}

}  // namespace

scoreread readscore(const std::string &xml) {
  scoreread r;
  lexer lx{xml};
  token t;
  std::map<std::string, int> trackof;  // part id to track
  // scorepart is the id that the next part name belongs to; element tells whether a duration
  // outside a note belongs to a backup or a forward.
  std::string scorepart, element;
  // Per part.
  std::string partid;
  int track = -1;
  // Ticks from the start of the part: the reading position, the start of the current measure and
  // the length of the last one.
  int64_t time = 0, mstart = 0, mlength = 0;
  int beats = 4, beattype = 4;
  bool implicit = false, dashed = false;
  // A measure closed by a dashed bar line is a bar split over a line break:
  // it goes on in the implicit measure after it, and the measures so joined
  // add up to the time signature. The ticks of the bar's pieces so far; -1
  // outside such a bar.
  int64_t carry = -1;
  bool carryshort = false;  // the split bar began as an implicit measure: it may be short
  std::string mnumber;
  std::map<std::string, int64_t> voicetime;  // per staff and voice ("2/5"): the ticks it filled in the measure
  int staves = 1;                            // the part's staves
  std::string staff = "1";                   // of the note or forward being read
  int partmeasures = 0, partindex = -1;
  // The swing in force in each measure, as the first part marks it (a
  // direction of the first part holds for the whole score).
  struct swingstate {
    int64_t first, second, unit;
  };
  // Indexed by measure, which is why the first part must be read before the others.
  std::vector<swingstate> swings;
  // Swing: the long and the short part of each pair of swung values.
  int64_t swingfirst = 0, swingsecond = 0, swingunit = 0;  // unit: ticks of the straight pair
  // The note being read.
  bool innote = false, chord = false, rest = false, grace = false;
  int key = -1;
  int64_t duration = 0;
  bool tiestart = false, tiestop = false, accidental = false;
  std::string voice, instrument;
  char step = 'C';
  int alter = 0, octave = 4, tremolo = 0;
  std::string tremolotype;
  int64_t lastonset = 0;
  int64_t forward = 0;  // the forward being read
  // Ties in progress: by track and key, the note they extend.
  std::map<std::pair<std::string, int>, std::size_t> open;  // by voice (and track) and key
  // Names of the open elements. A closing tag pops its own name first, so back() is then its
  // parent, which tells the beats of a time signature from others.
  std::vector<std::string> stack;
  // The time of a straight tick under the swing in force.
  auto swung = [&](int64_t tick) -> int64_t {
    // Stretches the first half of each pair and squeezes the second. With a pair of 480 and swing
    // 2:1 the long part is 320: tick 120 moves to 160, 240 to 320 and 360 to 400, while pair
    // boundaries stay put. The base is rounded down for ticks before the bar line too.
    if (swingunit == 0) return tick;
    const int64_t pair = swingunit, half = pair / 2;
    const int64_t rel = tick - mstart;  // pairs lie from the bar line on
    const int64_t base = mstart + (rel >= 0 ? rel / pair : (rel - pair + 1) / pair) * pair, q = tick - base;
    const int64_t longpart = pair * swingfirst / (swingfirst + swingsecond);
    if (q <= half) return base + q * longpart / half;
    return base + longpart + (q - half) * (pair - longpart) / (pair - half);
  };
  auto finishnote = [&]() {
    // A grace note takes no time and is not listed as played.
    if (grace) return;
    // A chord note shares the onset of the note before it and moves neither the position nor the
    // voice's total, or the measure would come out too long.
    const int64_t onset = chord ? lastonset : time;
    if (!chord) {
      lastonset = time;
      time += duration;
      voicetime[staff + "/" + voice] += duration;
    }
    if (rest) return;
    // An instrument id carries the key after its last "-I", so "P4-I39" gives 39; without that
    // mark the key is -1.
    if (!instrument.empty()) {
      const std::size_t i = instrument.rfind("-I");
      key = i == std::string::npos ? -1 : std::atoi(instrument.c_str() + i + 2);
    }
    if (track != 3 && instrument.empty()) {
      // A in octave 4 gives 5 * 12 + 9 = 69.
      key = (octave + 1) * 12 + stepvalue(step) + alter;
      ++r.pitched;
      if (accidental) ++r.accidentals;
    }
    // A measured tremolo of one note: strokes of 2^(2 + marks) a whole.
    std::vector<std::pair<int64_t, int64_t>> strokes;
    if (tremolo > 0 && tremolotype == "single") {
      // With 480 divisions, one mark gives 1920 >> 3 = 240. A note of 600 then becomes strokes of
      // 240, 240 and 120, the last cut to fit. The test for stroke > 0 keeps the loop from running
      // forever when the shift leaves nothing.
      const int64_t stroke = int64_t(r.divisions) * 4 >> (2 + tremolo);
      for (int64_t s = 0; stroke > 0 && s < duration; s += stroke) strokes.push_back({onset + s, std::min(stroke, duration - s)});
    } else {
      strokes.push_back({onset, duration});
    }
    for (std::size_t k = 0; k < strokes.size(); ++k) {
      // Both ends are swung and the length is their difference, so an off-beat eighth is shorter
      // than the one before it.
      const int64_t on = swung(strokes[k].first), off = swung(strokes[k].first + strokes[k].second);
      const auto id = std::make_pair(std::to_string(track) + "/" + staff + "/" + voice, key);
      auto o = open.find(id);
      // A tie lengthens the earlier note instead of adding one, but only if that note ends exactly
      // where this one starts, in the same voice and key. The entry stays open when the note is
      // tied onward as well.
      if (k == 0 && tiestop && o != open.end() && r.notes[o->second].onset + r.notes[o->second].length == on) {
        r.notes[o->second].length = off - r.notes[o->second].onset;
        if (!tiestart) open.erase(o);
        continue;
      }
      if (k == 0 && tiestop) r.error = "a tie that stops on nothing at part " + partid + " measure " + mnumber;
      r.notes.push_back(playednote{track, key, on, off - on});
      // Held as an index, since r.notes may move as it grows; for the same reason the notes are
      // not sorted until the end. The tie leaves from the last stroke.
      if (tiestart && k + 1 == strokes.size()) open[id] = r.notes.size() - 1;
    }
  };
  auto endmeasure = [&]() {
    // The ticks the time signature asks for: 6/8 at 480 divisions gives 6 * 480 * 4 / 8 = 1440.
    const int64_t full = beattype > 0 ? int64_t(beats) * r.divisions * 4 / beattype : 0;
    const bool piece = carry >= 0;
    // -1 leaves the length open: the first voice then sets it and the others must match it.
    int64_t want = implicit || dashed || piece ? -1 : full;
    for (int s = 1; s <= staves; ++s) {
      bool voiced = false;
      for (const auto &[v, filled] : voicetime) voiced |= v.compare(0, v.find('/'), std::to_string(s)) == 0;
      if (!voiced) r.incomplete.push_back("part " + partid + " measure " + mnumber + " staff " + std::to_string(s) + ": no voice");
    }
    for (const auto &[v, filled] : voicetime) {
      if (want < 0) want = filled;
      if (filled != want)
        r.incomplete.push_back("part " + partid + " measure " + mnumber + " voice " + v + ": " +
                               std::to_string(filled) + " of " + std::to_string(want));
    }
    const int64_t length = want < 0 ? 0 : want;
    if (piece && !implicit)
      r.incomplete.push_back("part " + partid + " measure " + mnumber + ": goes on with a split bar, not implicit");
    if (dashed) {
      // Taken from the first piece only, since the later pieces are implicit in any case.
      if (!piece) carryshort = implicit;
      carry = (piece ? carry : 0) + length;
    } else if (piece) {
      // In 4/4 at 480 divisions the pieces must add up to 1920, such as 960 and 960. A bar that
      // began as a pickup may fall short but not run over.
      if (carryshort ? carry + length > full : carry + length != full)
        r.incomplete.push_back("part " + partid + " measure " + mnumber + ": the split bar lasts " +
                               std::to_string(carry + length) + " of " + std::to_string(full));
      carry = -1;
    } else if (implicit && !voicetime.empty() && want > full) {
      r.incomplete.push_back("part " + partid + " measure " + mnumber + ": longer than its time signature");
    }
    mlength = length;
    // The next measure starts one measure length on, wherever backups and forwards left the
    // position.
    time = mstart + mlength;
    mstart = time;
  };
  std::string text;
  while (lx.next(t)) {
    if (!t.tag) {
      text = t.text;
      continue;
    }
    if (t.closing) {
      const std::string &n = t.name;
      if (!stack.empty()) stack.pop_back();
      if (n == "part-name" && !scorepart.empty()) {
        // Tracks 0 to 2 are the three tones; any other part name is track 3, the drums, matching
        // midinotes.
        trackof[scorepart] = text == "Tone A" ? 0 : text == "Tone B" ? 1 : text == "Tone C" ? 2 : 3;
      } else if (n == "divisions") {
        // One value serves the whole score and times already counted are not converted, so the
        // parts must agree on it.
        r.divisions = std::atoi(text.c_str());
      } else if (n == "beats" && stack.size() >= 1 && stack.back() == "time") {
        beats = std::atoi(text.c_str());
      } else if (n == "beat-type") {
        beattype = std::atoi(text.c_str());
      } else if (innote && n == "step") {
        step = text.empty() ? 'C' : text[0];
      } else if (innote && n == "display-step") {
        step = text.empty() ? 'C' : text[0];
      } else if (innote && n == "alter") {
        alter = std::atoi(text.c_str());
      } else if (innote && (n == "octave" || n == "display-octave")) {
        octave = std::atoi(text.c_str());
      } else if (innote && n == "duration") {
        duration = std::atoll(text.c_str());
      } else if ((innote || element == "forward") && n == "voice") {
        voice = text;
      } else if (n == "staff" && (innote || element == "forward")) {
        staff = text;
        const int s = std::atoi(text.c_str());
        if (s < 1 || s > staves) r.error = "a note on staff " + text + " of a part of " + std::to_string(staves) + " at part " + partid + " measure " + mnumber;
      } else if (n == "staves") {
        staves = std::atoi(text.c_str());
        r.staves = std::max(r.staves, staves);
      } else if (innote && n == "accidental") {
        accidental = true;
      } else if (innote && n == "tremolo") {
        tremolo = std::atoi(text.c_str());
      } else if (n == "note") {
        // Done at the closing tag, when the pitch, duration, voice, staff and ties are all known.
        finishnote();
        innote = false;
      } else if (!innote && n == "duration" && element == "backup") {
        // Only the position goes back; the voice totals stay, so the next voice is counted from
        // zero on its own.
        time -= std::atoll(text.c_str());
      } else if (!innote && n == "duration" && element == "forward") {
        time += std::atoll(text.c_str());
        // Kept until the forward closes, because its voice and staff come after the duration.
        forward = std::atoll(text.c_str());
      } else if (n == "forward") {
        voicetime[staff + "/" + voice] += forward;
        element.clear();
      } else if (n == "first" && stack.size() >= 1 && stack.back() == "swing") {
        swingfirst = std::atoll(text.c_str());
      } else if (n == "second" && stack.size() >= 1 && stack.back() == "swing") {
        swingsecond = std::atoll(text.c_str());
      } else if (n == "bar-style" && stack.size() >= 1 && stack.back() == "barline") {
        if (text == "dashed") dashed = true;
      } else if (n == "swing-type") {
        // A swung pair of eighths lasts one quarter, which is r.divisions, and a pair of 16ths
        // half of that. Any other type turns swing off.
        swingunit = text == "eighth" ? r.divisions : text == "16th" ? r.divisions / 2 : 0;
      } else if (n == "measure") {
        // The measure is closed before the count goes up; the swing stored for the later parts is
        // the one in force at its end.
        endmeasure();
        if (partindex == 0) swings.push_back({swingfirst, swingsecond, swingunit});
        ++partmeasures;
      } else if (n == "part") {
        if (r.measures == 0) r.measures = partmeasures;
        if (carry >= 0) r.incomplete.push_back("part " + partid + ": its last measure ends in a dashed bar line");
        for (const auto &[k, idx] : open)
          (void)idx, r.error = "a tie left open at the end of part " + partid + " key " + std::to_string(k.second);
        // The next part must not extend a note of this one.
        open.clear();
      }
      continue;
    }
    const std::string &n = t.name;
    if (!t.empty) stack.push_back(n);
    // Cleared so that an element without text does not take over the text of the one before.
    text.clear();
    if (n == "score-part") {
      scorepart = t.attrs["id"];
    } else if (n == "part") {
      partid = t.attrs["id"];
      // The count comes first because indexing with an unknown id would add it as track 0.
      track = trackof.count(partid) ? trackof[partid] : -1;
      if (track < 0) r.error = "a part that is not in the part list: " + partid;
      time = mstart = 0;
      carry = -1;
      partmeasures = 0;
      staves = 1;
      swingunit = 0;
      ++partindex;
    } else if (n == "measure") {
      mnumber = t.attrs["number"];
      implicit = t.attrs["implicit"] == "yes";
      dashed = false;
      voicetime.clear();
      // Parts after the first take the swing recorded for the same measure; beyond the first
      // part's last measure the swing stays as it was.
      if (partindex > 0 && std::size_t(partmeasures) < swings.size()) {
        swingfirst = swings[std::size_t(partmeasures)].first;
        swingsecond = swings[std::size_t(partmeasures)].second;
        swingunit = swings[std::size_t(partmeasures)].unit;
      }
      time = mstart;
    } else if (n == "note") {
      innote = true;
      // These flags come from child tags that may be left out, so the last note's values must go.
      chord = rest = grace = tiestart = tiestop = accidental = false;
      duration = 0;
      voice = "1";
      staff = "1";
      instrument.clear();
      alter = 0;
      tremolo = 0;
      tremolotype.clear();
    } else if (n == "straight") {
      swingunit = 0;
    } else if (innote && n == "chord") {
      chord = true;
    } else if (innote && n == "rest") {
      rest = true;
    } else if (innote && n == "grace") {
      grace = true;
    } else if (innote && n == "tie") {
      // A note in the middle of a tie carries both types and sets both flags.
      if (t.attrs["type"] == "start") tiestart = true;
      else tiestop = true;
    } else if (innote && n == "instrument") {
      instrument = t.attrs["id"];
    } else if (innote && n == "tremolo") {
      tremolotype = t.attrs.count("type") ? t.attrs["type"] : "single";
    } else if (n == "backup" || n == "forward") {
      element = n;
      voice = staff = "1";
    }
  }
  std::sort(r.notes.begin(), r.notes.end());
  return r;
}

// Converts onsets and lengths from r.divisions to division. Going from 960 to 120 divides by 8, so
// onset 960 becomes 120 and onset 4 makes it return false.
bool rescale(scoreread &r, int division) {
  if (division <= 0 || r.divisions % division != 0) return false;
  const int64_t f = r.divisions / division;
  // Everything is checked before anything is changed, so a refusal leaves r as it was.
  for (const playednote &n : r.notes)
    if (n.onset % f != 0 || n.length % f != 0) return false;
  for (playednote &n : r.notes) n.onset /= f, n.length /= f;
  r.divisions = division;
  return true;
}

// Without a MIDI header it sets *error, leaves *division alone and returns an empty list;
// otherwise *error is untouched.
std::vector<playednote> midinotes(const std::string &midi, int *division, std::string *error) {
  std::vector<playednote> notes;
  const auto *p = reinterpret_cast<const unsigned char *>(midi.data());
  const std::size_t size = midi.size();
  if (size < 14 || midi.compare(0, 4, "MThd") != 0) {
    *error = "not a MIDI file";
    return notes;
  }
  *division = p[12] << 8 | p[13];
  std::size_t at = 14;
  int tracknumber = 0;
  while (at + 8 <= size) {
    const std::size_t length = std::size_t(p[at + 4]) << 24 | std::size_t(p[at + 5]) << 16 | std::size_t(p[at + 6]) << 8 | p[at + 7];
    std::size_t q = at + 8;
    const std::size_t end = std::min(size, q + length);
    int64_t tick = 0;
    unsigned status = 0;
    std::map<int, std::pair<int64_t, int>> on;  // key: onset
    while (q < end) {
      int64_t d = 0;
      while (q < end && (p[q] & 0x80) != 0) d = d << 7 | (p[q++] & 0x7F);
      if (q >= end) break;
      // Seven bits per byte, the last with its top bit clear: 0x83 0x60 is 3 * 128 + 96 = 480.
      d = d << 7 | p[q++];
      tick += d;
      if (q >= end) break;
      if (p[q] == 0xFF) {
        q += 2;
        std::size_t n = 0;
        while (q < end && (p[q] & 0x80) != 0) n = n << 7 | (p[q++] & 0x7F);
        n = n << 7 | p[q++];
        q += n;
        continue;
      }
      // Running status: a byte below 0x80 is already data, and the last status still holds.
      if ((p[q] & 0x80) != 0) status = p[q++];
      const unsigned kind = status & 0xF0;
      // Program change and channel pressure have one data byte; the other channel messages have
      // two.
      if (kind == 0xC0 || kind == 0xD0) {
        ++q;
        continue;
      }
      const int a = p[q], b = p[q + 1];
      q += 2;
      if (kind != 0x90 && kind != 0x80) continue;
      const int track = (status & 0x0F) == 9 ? 3 : int(status & 0x0F);
      auto o = on.find(a);
      if (o != on.end()) {
        // A new strike ends a note still sounding on its key, just as a release does. Notes of no
        // length are dropped.
        if (tick > o->second.first) notes.push_back(playednote{track, a, o->second.first, tick - o->second.first});
        on.erase(o);
      }
      // A strike at velocity 0 is a release, so it opens nothing.
      if (kind == 0x90 && b > 0) on[a] = {tick, b};
    }
    at = end;
    ++tracknumber;
  }
  std::sort(notes.begin(), notes.end());
  return notes;
}

// Returns an empty string for a valid file, a text starting with "skip:" when the schema or
// xmllint is absent, and otherwise what xmllint printed.
std::string schemacheck(const std::string &path, const std::string &schemadir) {
  struct stat st;
  if (stat((schemadir + "/musicxml.xsd").c_str(), &st) != 0) return "skip: no MusicXML schema in " + schemadir;
  if (stat("/usr/bin/xmllint", &st) != 0) return "skip: no xmllint (Debian package libxml2-utils)";
  // --nonet keeps xmllint off the network, so the catalog resolves what the schema refers to; 2>&1
  // brings its error messages into the pipe.
  const std::string command = "XML_CATALOG_FILES='" + schemadir + "/catalog.xml' /usr/bin/xmllint --nonet --noout --schema '" +
                              schemadir + "/musicxml.xsd' '" + path + "' 2>&1";
  FILE *f = popen(command.c_str(), "r");
  if (f == nullptr) return "cannot run xmllint";
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const int status = pclose(f);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  // A failure without output still needs a text, since an empty result means valid.
  return out.empty() ? "xmllint failed" : out;
}
