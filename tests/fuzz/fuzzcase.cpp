#include "fuzzcase.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "../midicheck.h"
#include "../soundcheck.h"
#include "xmlcheck.h"
#include "ymscore.h"

namespace {

// The values a field byte from 0xE0 on stands for: the edges of every
// field's range and the values a wrong reading would trip on.
const int64_t extremes[32] = {0,     1,     -1,    2,     3,      4,       5,       6,
                              12,    16,    100,   127,   128,    254,     255,     256,
                              1023,  1024,  1025,  4095,  4096,   32767,   32768,   65535,
                              65536, 199000, 1198372, 1198373, 0x7FFFFFFF, -0x7FFFFFFFLL - 1, -128, 0x180};

int32_t fieldvalue(unsigned char b, int modulo = 0, int plus = 0) {
  if (b >= 0xE0) return int32_t(uint32_t(uint64_t(extremes[b - 0xE0])));
  return modulo > 0 ? b % modulo + plus : b;
}

// Whether a struct of size bytes holds the field.
#define COVERS(size, type, field) ((size) >= offsetof(type, field) + sizeof(type::field))

// What a conversion should be given, by the interface's own words: the
// defaults where the caller's struct stops, the caller's value elsewhere;
// false where a value is out of range.
struct expected {
  int32_t program[3] = {80, 80, 80};
  int32_t notes = YMSCORE_NOTES_SOUND, drums = YMSCORE_DRUMS_NONE, tempo = YMSCORE_TEMPO_BEAT;
  bool release = true;
  int32_t loops = 1;
  uint32_t voices = 7;
  int32_t beat = 0, meter = 0, output = YMSCORE_OUTPUT_MIDI;
  bool bare = false;
};

bool expect(const ymscore_options *o, expected *e) {
  *e = expected();
  if (o == nullptr) return true;
  const std::size_t s = o->size;
  if (s < sizeof(std::size_t)) return false;
  bool fine = true;
  if (COVERS(s, ymscore_options, program))
    for (int k = 0; k < 3; ++k) e->program[k] = o->program[k];
  if (COVERS(s, ymscore_options, notes)) e->notes = o->notes, fine &= o->notes >= 0 && o->notes <= 2;
  if (COVERS(s, ymscore_options, drums)) e->drums = o->drums, fine &= o->drums >= 0 && o->drums <= 2;
  if (COVERS(s, ymscore_options, tempo)) e->tempo = o->tempo, fine &= o->tempo >= 0 && o->tempo <= 2;
  if (COVERS(s, ymscore_options, release)) e->release = o->release != 0;
  if (COVERS(s, ymscore_options, loops)) e->loops = o->loops, fine &= o->loops >= 1;
  if (COVERS(s, ymscore_options, voices)) e->voices = o->voices;
  if (COVERS(s, ymscore_options, beat)) e->beat = o->beat, fine &= o->beat >= 0 && o->beat <= 32767;
  if (COVERS(s, ymscore_options, meter)) e->meter = o->meter, fine &= o->meter >= 0 && o->meter <= 255;
  if (COVERS(s, ymscore_options, output)) e->output = o->output, fine &= o->output == 0 || o->output == 1;
  // A caller whose struct ends before the field reads any input as a
  // bare dump, as it always did.
  e->bare = COVERS(s, ymscore_options, bare) ? o->bare != 0 : true;
  // A score has no rows for the classic drum rule's hits.
  if (e->output == YMSCORE_OUTPUT_MUSICXML && e->drums == YMSCORE_DRUMS_CLASSIC) fine = false;
  return fine;
}

// A program number as the file carries it: its low eight bits, 127 above
// 127.
int programbyte(int32_t value) {
  const int low = int(uint32_t(value) & 0xFF);
  return low > 127 ? 127 : low;
}

// The frames the loops play: the whole dump, then from its loop frame.
int64_t playedof(const ymscore_info &i, int32_t loops) {
  if (i.frames == 0) return 0;
  return int64_t(i.frames) + int64_t(loops - 1) * (i.frames - i.loop);
}

std::string str(const char *s) { return s != nullptr ? std::string(s) : std::string("(null)"); }

// The fields of an info struct that a struct of size bytes holds, in
// words, for comparing two calls' facts. Reader: the input's facts alone.
std::string facts(const ymscore_info &i, std::size_t size, bool reader = false) {
  std::string s;
  auto put = [&](const char *name, const std::string &v) { s += std::string(name) + "=" + v + " "; };
#define FACT(field, text) \
  if (COVERS(size, ymscore_info, field)) put(#field, text)
  FACT(format, std::to_string(int(i.format)));
  FACT(packed, std::to_string(i.packed));
  FACT(frames, std::to_string(i.frames));
  FACT(clock, std::to_string(i.clock));
  FACT(rate, std::to_string(i.rate));
  FACT(loop, std::to_string(i.loop));
  FACT(digidrums, std::to_string(i.digidrums));
  FACT(name, str(i.name));
  FACT(author, str(i.author));
  FACT(comment, str(i.comment));
  if (reader) return s;
  FACT(played, std::to_string(i.played));
  FACT(notes, std::to_string(i.notes));
  FACT(envelope, std::to_string(i.envelope));
  FACT(buzzers, std::to_string(i.buzzers));
  FACT(samples, std::to_string(i.samples));
  FACT(beat, std::to_string(i.beat));
  FACT(rows, std::to_string(i.rows));
  FACT(meter, std::to_string(i.meter));
  FACT(downbeat, std::to_string(i.downbeat));
  FACT(sections, std::to_string(i.sections));
  if (COVERS(size, ymscore_info, section) && i.beat > 0 && i.section != nullptr)
    for (int k = 0; k < i.sections && k < 64; ++k) {
      const ymscore_section &x = i.section[k];
      put("section", std::to_string(x.frame) + "/" + std::to_string(x.beat) + "/" + std::to_string(x.rows) + "/" +
                         std::to_string(x.swing) + "/" + std::to_string(x.meter));
    }
#undef FACT
  return s;
}

// The beat facts alone: the whole struct's facts past those of a struct
// that ends before beat (not found by their names, which a song's own
// name may hold).
std::string beatfacts(const ymscore_info &i) {
  return facts(i, sizeof i).substr(facts(i, offsetof(ymscore_info, beat)).size());
}

// An info struct of the given size in a block filled with a pattern, so
// that a byte written past its size shows.
struct infoblock {
  alignas(ymscore_info) unsigned char bytes[sizeof(ymscore_info) + 32];
  std::size_t size;
  explicit infoblock(std::size_t s) : size(s) {
    std::memset(bytes, 0x5C, sizeof bytes);
    std::memcpy(bytes, &s, sizeof s);
  }
  ymscore_info *get() { return reinterpret_cast<ymscore_info *>(bytes); }
  bool untouchedpast() const {
    for (std::size_t k = size < sizeof(std::size_t) ? sizeof(std::size_t) : size; k < sizeof bytes; ++k)
      if (bytes[k] != 0x5C) return false;
    return true;
  }
  // What it holds, padded with zeros past its size to a whole struct.
  ymscore_info held() const {
    ymscore_info i{};
    std::memcpy(static_cast<void *>(&i), bytes, size < sizeof i ? size : sizeof i);
    return i;
  }
};

bool readerfault(ymscore_fault f) {
  return f != YMSCORE_OK && f != YMSCORE_TOO_LONG && f != YMSCORE_OUTPUT_LARGE && f != YMSCORE_NO_MEMORY &&
         f != YMSCORE_BAD_ARGUMENT;
}

bool knownfault(ymscore_fault f) {
  const char *m = ymscore_message(f);
  return m != nullptr && std::strcmp(m, "an unknown fault") != 0;
}

uint32_t be32(const unsigned char *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// One track's events walked: its end tick, the notes it strikes, its
// tempo event (0 when none), and the tick of the first note struck while
// its key sounds on its channel (-1 when none).
struct walked {
  long end = -1, struck = 0, again = -1;
  uint32_t tempo = 0;
};
walked walk(const unsigned char *body, std::size_t size) {
  walked w;
  bool sounds[16][128] = {};
  midireader r{body, size};
  long tick = 0;
  int running = 0;
  while (r.more()) {
    tick += r.vlq();
    const int b = r.byte();
    if (b == 0xFF) {
      const int type = r.byte();
      const long n = r.vlq();
      if (type == 0x51 && n == 3) w.tempo = uint32_t(body[r.at]) << 16 | uint32_t(body[r.at + 1]) << 8 | body[r.at + 2];
      r.at += std::size_t(n);
      if (type == 0x2F) w.end = tick;
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {
      r.at += std::size_t(r.vlq());
      running = 0;
      continue;
    }
    if (b >= 0x80) running = b;
    else --r.at;
    const int kind = running & 0xF0;
    const int a = r.byte(), v = kind == 0xC0 || kind == 0xD0 ? 0 : r.byte();
    bool &on = sounds[running & 0x0F][a & 0x7F];
    if (kind == 0x90 && v > 0) {
      ++w.struck;
      if (on && w.again < 0) w.again = tick;
      on = true;
    } else if (kind == 0x80 || kind == 0x90) {
      on = false;
    }
  }
  return w;
}

// The checks of a MIDI file beyond its framing (midicheck has passed).
std::string checkmidi(const unsigned char *midi, std::size_t size, const expected &e, const ymscore_info &info) {
  const bool sound = e.notes != YMSCORE_NOTES_KEYS, beat = e.tempo == YMSCORE_TEMPO_BEAT;
  const int tracks = midi[11];
  if (sound && e.drums == YMSCORE_DRUMS_NONE && tracks != 4) return "a drum track with drums off";
  if (!sound && tracks != 5) return "the key rules without their drum track";
  const int division = midi[12] << 8 | midi[13];
  const bool found = beat && info.beat > 0;
  if (!found && division != 32) return "division " + std::to_string(division) + " without a beat";
  if (found) {
    if (info.sections < 1 || info.sections > 16) return "sections out of range";
    for (int s = 0; s < info.sections; ++s)
      if (info.section[s].beat <= 0 || division % info.section[s].beat != 0 || division / info.section[s].beat > 127)
        return "division " + std::to_string(division) + " does not hold a section's beat";
    if (info.sections == 1 && division != info.beat) return "division is not the beat";
  }
  // The tick of the end: the frames of each section at its ticks a frame.
  int64_t end = info.played;
  if (found) {
    end = 0;
    for (int s = 0; s < info.sections; ++s) {
      const int32_t to = s + 1 < info.sections ? info.section[s + 1].frame : info.played;
      end += int64_t(to - info.section[s].frame) * (division / info.section[s].beat) * info.parts;
    }
  }
  // Rows that are not whole frames: frame 0 may fall up to a sixteenth
  // (or an eighth, where the first bar counts eighths) after tick 0, so
  // that the bar lines lie on whole sixteenths or eighths; up to a whole
  // quarter where the beat's ticks are odd (its eighth no whole tick).
  const int64_t late = found && info.parts > 1 ? (info.beat % 2 != 0 ? division : division / 2) : 0;
  long notes = 0;
  const unsigned char *chunk = midi + 14, *drums = midi + size;
  for (int k = 0; k < tracks; ++k) {
    if (k == 4) drums = chunk;
    const unsigned char *body = chunk + 8;
    const std::size_t n = be32(chunk + 4);
    const walked w = walk(body, n);
    notes += w.struck;
    if (w.again >= 0) return "track " + std::to_string(k) + ", tick " + std::to_string(w.again) + ": a key struck while it sounds";
    if (k == 0 && !beat) {
      const uint64_t rate = info.rate == 0 ? 50 : info.rate, whole = e.tempo == YMSCORE_TEMPO_CLASSIC ? 30000000 : 32000000;
      uint64_t tempo = (2 * whole + rate) / (2 * rate);
      if (tempo > 0xFFFFFF) tempo = 0xFFFFFF;
      if (w.tempo != tempo) return "tempo " + std::to_string(w.tempo) + " for " + std::to_string(tempo);
    }
    if (sound && (w.end < end || w.end > end + late))
      return "track " + std::to_string(k) + " ends at tick " + std::to_string(w.end) + " of " + std::to_string(end) +
             " (division " + std::to_string(division) + ", " + std::to_string(info.parts) + " parts a frame)";
    if (k >= 1 && k <= 3) {
      const std::size_t name = 4 + std::size_t(body[3]);  // 00 FF 03 length, the name
      if (body[name + 1] != 0xC0 + k - 1 || body[name + 2] != programbyte(e.program[k - 1]))
        return "track " + std::to_string(k) + " carries the wrong program byte";
      if ((e.voices >> (k - 1) & 1) == 0 && w.struck != 0) return "notes on a voice left out";
    }
    if (k == 4 && !sound && e.drums == YMSCORE_DRUMS_NONE) {
      static const unsigned char bare[13] = {0, 0xFF, 3, 1, 'A', 0, 0x99, 0, 0, 0, 0xFF, 0x2F, 0};
      if (n != sizeof bare || std::memcmp(body, bare, sizeof bare) != 0) return "drum hits with drums off";
    }
    chunk = body + n;
  }
  if (notes != info.notes) return "lastinfo counts " + std::to_string(info.notes) + " notes of " + std::to_string(notes);
  if (sound) {
    // The classic drum rule strikes again in the frame it struck, a note
    // of no length: the dialogue's drum track, kept as it is under the
    // sound rules. The notes of the rest follow the sound.
    std::string why;
    if (e.drums == YMSCORE_DRUMS_CLASSIC && tracks == 5) {
      std::vector<unsigned char> rest(midi, midi + (drums - midi));
      rest[11] = 4;
      why = soundcheck(rest.data(), rest.size());
    } else {
      why = soundcheck(midi, size);
    }
    if (!why.empty()) return why;
  }
  return "";
}

// The most bytes the documented bounds allow: under the key rules 134
// fixed bytes, 27 a frame and the names (the other tempo rules write the
// names twice, for score editors, and the song's beat more fixed bytes);
// under the sound and score rules 54 a frame and 6 a sample hit
// (one a frame on each voice at most; the old format's built-in drums on one
// voice), fixed bytes under 4,096 and the names twice. Where frames are
// several ticks, each of four tracks may take a byte more a frame.
int64_t boundof(const expected &e, const ymscore_info &i, int64_t played, int sections) {
  const int64_t names =
      int64_t(std::strlen(i.name) + std::strlen(i.author) + std::strlen(i.comment)) + 3 * 8;
  const int64_t longer = sections > 1 ? 4 : 0;
  if (e.notes == YMSCORE_NOTES_KEYS && e.tempo == YMSCORE_TEMPO_CLASSIC) return 134 + 4 * 8 + names + 27 * played;
  if (e.notes == YMSCORE_NOTES_KEYS) return 4096 + 2 * names + (27 + longer) * played;
  const int64_t hits = i.format == YMSCORE_FORMAT_YM2 ? played : i.digidrums > 0 ? 3 * played : 0;
  return 4096 + 2 * names + (54 + longer) * played + 6 * hits;
}

// The facts of a read input, whatever the call.
std::string checkreader(const ymscore_info &i) {
  if (i.format < YMSCORE_FORMAT_BARE || i.format > YMSCORE_FORMAT_YM6) return "format out of range";
  const char *name = ymscore_formatname(i.format);
  if (name == nullptr || *name == 0) return "no format name";
  if (i.frames < 0 || i.frames > YMSCORE_FRAME_LIMIT) return "frames out of range";
  if (i.loop < 0 || (i.loop > 0 && i.loop >= i.frames)) return "loop frame out of the dump";
  if (i.digidrums < 0 || i.name == nullptr || i.author == nullptr || i.comment == nullptr) return "bad reader facts";
  return "";
}

// The beat facts against the options and the frames played.
std::string checkbeat(const ymscore_info &i, const expected &e, int64_t played) {
  if (i.beat == 0) return i.sections == 0 && i.downbeat == 0 ? "" : "sections without a beat";
  if (i.beat < 0 || i.beat > 32767 || i.rows < 1 || i.meter < 1 || i.meter > 255) return "beat facts out of range";
  if (i.sections < 1 || i.sections > 16 || i.section == nullptr) return "sections out of range";
  // Rows that are not whole frames count the beat and the bar line in
  // parts of a frame.
  if (i.parts < 1 || i.parts > 64) return "parts of a frame out of range";
  if (i.downbeat < 0 || (i.downbeat > 0 && i.downbeat >= played * i.parts))
    return "the first bar line at " + std::to_string(i.downbeat) + " of " + std::to_string(played) + " frames in " +
           std::to_string(i.parts) + " parts";
  if (i.section[0].frame != 0 || i.section[0].beat != i.beat || i.section[0].meter != i.meter)
    return "the first section is not the beat";
  for (int s = 1; s < i.sections; ++s)
    if (i.section[s].frame <= i.section[s - 1].frame || i.section[s].frame >= played) return "sections out of order";
  if (e.beat > 0 && (i.beat != e.beat || i.sections != 1)) return "the forced beat not kept";
  if (e.meter > 0 && i.meter != e.meter) return "the forced meter not kept";
  return "";
}

}  // namespace

std::string fuzzcase(const uint8_t *data, std::size_t size) {
  uint8_t head[casehead] = {};
  std::memcpy(head, data, size < casehead ? size : casehead);
  const std::size_t inputsize = size > casehead ? size - casehead : 0;
  if (inputsize > std::size_t(YMSCORE_INPUT_LIMIT)) return "";

  // The options, in a block longer than any size the case claims.
  alignas(ymscore_options) unsigned char optblock[512];
  std::memset(optblock, 0xA5, sizeof optblock);
  ymscore_options *o = reinterpret_cast<ymscore_options *>(optblock);
  const int mode = head[0] & 3;
  if (mode == 3) {
    ymscore_classic(o);
  } else {
    ymscore_defaults(o);
    for (int k = 0; k < 3; ++k) o->program[k] = fieldvalue(head[2 + k]);
    o->notes = fieldvalue(head[5], 3);
    o->drums = fieldvalue(head[6], 3);
    o->tempo = fieldvalue(head[7], 3);
    o->release = fieldvalue(head[8]);
    o->loops = fieldvalue(head[9], 4, 1);
    o->voices = uint32_t(fieldvalue(head[10]));
    o->beat = fieldvalue(head[11]);
    o->meter = fieldvalue(head[12]);
    o->output = fieldvalue(head[13], 2);
    o->bare = fieldvalue(head[14], 2);
  }
  if (mode >= 2) o->size = head[1];
  const ymscore_options *given = mode == 1 ? nullptr : o;
  expected e;
  const bool valid = expect(given, &e);
  const std::size_t infosize = head[15] < 0x80 ? sizeof(ymscore_info) : head[15] & 0x7F;
  const bool infovalid = infosize >= sizeof(std::size_t);

  // The input in a block of its own size, so that a read past it shows.
  std::unique_ptr<unsigned char[]> block(new unsigned char[inputsize > 0 ? inputsize : 1]);
  if (inputsize > 0) std::memcpy(block.get(), data + casehead, inputsize);
  const void *input = inputsize == 0 && (head[0] & 4) != 0 ? nullptr : block.get();

  // The interface's own refusals, once.
  static bool refusals = false;
  if (!refusals) {
    refusals = true;
    const unsigned char *m = reinterpret_cast<const unsigned char *>(1);
    std::size_t n = 1;
    ymscore_info i{};
    i.size = sizeof i;
    ymscore_context *z = ymscore_new();
    if (z == nullptr) return "no context";
    if (ymscore_convert(nullptr, block.get(), inputsize, nullptr, &m, &n) != YMSCORE_BAD_ARGUMENT || m != nullptr ||
        n != 0)
      return "a conversion without a context";
    if (ymscore_convert(z, block.get(), inputsize, nullptr, nullptr, &n) != YMSCORE_BAD_ARGUMENT ||
        ymscore_convert(z, block.get(), inputsize, nullptr, &m, nullptr) != YMSCORE_BAD_ARGUMENT ||
        ymscore_convert(z, nullptr, 1, nullptr, &m, &n) != YMSCORE_BAD_ARGUMENT ||
        ymscore_inspect(z, block.get(), inputsize, nullptr, nullptr) != YMSCORE_BAD_ARGUMENT ||
        ymscore_inspect(nullptr, block.get(), inputsize, nullptr, &i) != YMSCORE_BAD_ARGUMENT ||
        ymscore_lastinfo(z, &i) != YMSCORE_BAD_ARGUMENT || ymscore_lastinfo(nullptr, &i) != YMSCORE_BAD_ARGUMENT)
      return "a null argument accepted";
    ymscore_free(z);
    ymscore_free(nullptr);
  }

  // One context for every case, as a program converting many files keeps
  // it; the case first described, then converted.
  static ymscore_context *shared = ymscore_new();
  if (shared == nullptr) return "no context";
  infoblock asked(infosize);
  const ymscore_fault fi = ymscore_inspect(shared, input, inputsize, given, asked.get());
  if (!valid || !infovalid) {
    if (fi != YMSCORE_BAD_ARGUMENT) return "inspect accepted an argument out of range";
  } else if (fi == YMSCORE_BAD_ARGUMENT) {
    return "inspect refused arguments in range";
  }
  if (!knownfault(fi)) return "inspect gave an unknown fault";
  if (!asked.untouchedpast()) return "inspect wrote past the info's size";
  ymscore_info seen{};  // the inspect's facts, from lastinfo
  seen.size = sizeof seen;
  const ymscore_fault fl = ymscore_lastinfo(shared, &seen);
  if (fi == YMSCORE_OK) {
    if (fl != YMSCORE_OK) return "no lastinfo after inspect";
    // Asked again with a struct of the caller's size: the same facts. (A
    // shorter struct than the whole may see no beat where the whole sees
    // one: a beat in parts of a frame is hidden from a caller whose struct
    // ends before parts.)
    const ymscore_info held = asked.held();
    infoblock again(infosize);
    if (ymscore_lastinfo(shared, again.get()) != YMSCORE_OK || !again.untouchedpast())
      return "lastinfo refused or overran a struct that inspect took";
    if (facts(held, infosize) != facts(again.held(), infosize))
      return "inspect and lastinfo differ: " + facts(held, infosize) + "| " + facts(again.held(), infosize);
    const bool hidden = !COVERS(infosize, ymscore_info, parts) && seen.parts > 1;
    if (!hidden && facts(held, infosize) != facts(seen, infosize))
      return "a short struct and the whole differ: " + facts(held, infosize) + "| " + facts(seen, infosize);
    if (hidden && facts(held, infosize, true) != facts(seen, infosize, true))
      return "a short struct and the whole read the input otherwise";
    if (hidden && COVERS(infosize, ymscore_info, beat) && (held.beat != 0 || held.sections != 0))
      return "a beat in parts of a frame told to a struct without parts";
    std::string why = checkreader(seen);
    if (!why.empty()) return why;
    if (!e.bare && seen.format == YMSCORE_FORMAT_BARE) return "inspect read a bare dump without bare";
    if (seen.played != 0 || seen.notes != 0) return "conversion facts after inspect";
    if (!(seen.envelope >= 0 && seen.envelope <= 1 && seen.buzzers >= 0 && seen.buzzers <= 1 && seen.samples >= 0 &&
          seen.samples <= 1))
      return "shares out of 0 to 1";
    const int64_t played = playedof(seen, e.loops);
    if (played > YMSCORE_FRAME_LIMIT && seen.beat != 0) return "a beat of frames too many to play";
    why = checkbeat(seen, e, played);
    if (!why.empty()) return "inspect: " + why;
  } else if (readerfault(fi) && fl != YMSCORE_BAD_ARGUMENT) {
    return "lastinfo after a refused input";
  }

  // Converted in the shared context and in a fresh one (before it, when
  // the case says so): the same fault, the same bytes.
  ymscore_context *fresh = ymscore_new();
  if (fresh == nullptr) return "no context";
  std::unique_ptr<ymscore_context, void (*)(ymscore_context *)> owner(fresh, ymscore_free);
  const unsigned char *fm = nullptr, *sm = nullptr;
  std::size_t fn = 0, sn = 0;
  ymscore_fault ff = YMSCORE_OK, sf = YMSCORE_OK;
  if ((head[0] & 8) != 0) ff = ymscore_convert(fresh, input, inputsize, given, &fm, &fn);
  sf = ymscore_convert(shared, input, inputsize, given, &sm, &sn);
  if ((head[0] & 8) == 0) ff = ymscore_convert(fresh, input, inputsize, given, &fm, &fn);
  if (ff != sf) return "a fresh context and a used one give faults " + std::to_string(ff) + " and " + std::to_string(sf);
  if (fn != sn || (sn > 0 && std::memcmp(fm, sm, sn) != 0)) return "a fresh context and a used one give other bytes";
  if (!knownfault(sf)) return "convert gave an unknown fault";
  ymscore_info after{};
  after.size = sizeof after;
  const ymscore_fault fa = ymscore_lastinfo(fresh, &after);
  ymscore_info aftershared{};
  aftershared.size = sizeof aftershared;
  if (ymscore_lastinfo(shared, &aftershared) != fa || (fa == YMSCORE_OK && facts(after, sizeof after) !=
                                                                                facts(aftershared, sizeof after)))
    return "lastinfo of a fresh context and a used one differ";

  if (sf != YMSCORE_OK) {
    if (sm != nullptr || sn != 0) return "a refusal returned bytes";
    if (!valid) return sf == YMSCORE_BAD_ARGUMENT ? "" : "convert accepted an argument out of range";
    if (sf == YMSCORE_BAD_ARGUMENT) return "convert refused arguments in range";
    if (readerfault(sf)) {
      if (fa != YMSCORE_BAD_ARGUMENT) return "lastinfo after a refused input";
      if (infovalid && fi != sf) return "inspect and convert read the input otherwise";
      return "";
    }
    if (sf == YMSCORE_NO_MEMORY) return "";
    // The conversion refused what it read: the reader's facts hold.
    if (fa != YMSCORE_OK) return "no lastinfo after a conversion's fault";
    if (fi == YMSCORE_OK && facts(after, sizeof after, true) != facts(seen, sizeof seen, true))
      return "inspect and convert read the input otherwise";
    const int64_t played = playedof(after, e.loops);
    if (sf == YMSCORE_TOO_LONG) return played > YMSCORE_FRAME_LIMIT ? "" : "too long at " + std::to_string(played);
    if (played > YMSCORE_FRAME_LIMIT) return "too long yet not refused so";
    if (sf == YMSCORE_OUTPUT_LARGE) {
      // Refused where the worst case of the sound rules, with several ticks a
      // frame, might pass the limit; the key rules never are. A score is
      // measured as it is written.
      if (e.output == YMSCORE_OUTPUT_MUSICXML) return "";
      if (e.notes == YMSCORE_NOTES_KEYS) return "the key rules refused as too large";
      return boundof(e, after, played, 2) + 4 > YMSCORE_OUTPUT_LIMIT ? "" : "refused as too large below the bound";
    }
    return "convert gave a fault it has no reason for";
  }

  if (!valid) return "convert accepted an argument out of range";
  if (fa != YMSCORE_OK) return "no lastinfo after a conversion";
  if (infovalid && fi != YMSCORE_OK) return "inspect refused what convert read";
  std::string why = checkreader(after);
  if (!why.empty()) return why;
  if (!e.bare && after.format == YMSCORE_FORMAT_BARE) return "convert read a bare dump without bare";
  if (infovalid && facts(after, sizeof after, true) != facts(seen, sizeof seen, true))
    return "inspect and convert read the input otherwise";
  const int64_t played = playedof(after, e.loops);
  if (played > YMSCORE_FRAME_LIMIT) return "more frames played than the limit";
  if (after.played != played) return "played " + std::to_string(after.played) + " of " + std::to_string(played);
  if (after.envelope != 0 || after.buzzers != 0 || after.samples != 0) return "shares after a conversion";
  if (e.tempo == YMSCORE_TEMPO_BEAT) {
    why = checkbeat(after, e, played);
    if (!why.empty()) return "convert: " + why;
    if (infovalid && beatfacts(after) != beatfacts(seen))
      return "inspect and convert find other beats: " + beatfacts(seen) + "| " + beatfacts(after);
  } else if (after.beat != 0) {
    return "a beat without the beat rule";
  }

  if (sn > std::size_t(YMSCORE_OUTPUT_LIMIT)) return "output larger than the limit";
  if (e.output == YMSCORE_OUTPUT_MUSICXML && sn >= 5 && std::memcmp(sm, "<?xml", 5) == 0) return xmlcheck(sm, sn);
  why = midicheck(sm, sn);
  if (!why.empty()) return why;
  if (int64_t(sn) > boundof(e, after, played, after.sections)) return "output larger than the bound of its rules";
  return checkmidi(sm, sn, e, after);
}
