// The Standard MIDI File writer: fixed chunks, chunk framing and the
// note-change event. Every byte of the output is claimed through claim().
#include <cstring>

#include "core.h"

namespace ymscore {

namespace {

// The one place that appends bytes: claims the next count bytes at the
// write cursor and returns where they start. The room is made for the
// largest output the input can give under its rules, so the bound never
// trips; if it ever did, the output is marked full and refused, and the
// bytes go over the start of the buffer rather than past its end. No claim
// is longer than the room always made (4,096 bytes and the names): one
// name, or one gathering of events.
unsigned char *claim(runstate &rs, std::size_t count) {
  unsigned char *at = rs.cur;
  if (count > std::size_t(rs.end - at)) {
    rs.full = true;
    at = rs.base;
  }
  rs.cur = at + count;
  return at;
}

void put(runstate &rs, const unsigned char *bytes, std::size_t count) { std::memcpy(claim(rs, count), bytes, count); }

}  // namespace

bool startoutput(runstate &rs, std::size_t size) {
  if (!rs.ws->mid.reservelarge(size)) return false;
  rs.base = rs.cur = rs.ws->mid.data;
  rs.end = rs.base + size;
  rs.lenpos = nullptr;
  rs.full = false;
  return true;
}

// A MIDI data byte has no top bit: anything that does not fit is 127.
unsigned char databyte(int32_t value) {
  unsigned low = uint32_t(value) & 0xFF;
  return static_cast<unsigned char>(low > 127 ? 127 : low);
}

void headerchunk(runstate &rs) { headerchunk(rs, 5, 32); }

void headerchunk(runstate &rs, int tracks, int32_t division) {
  const unsigned char head[14] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<unsigned char>(tracks),
                                  static_cast<unsigned char>(division >> 8), static_cast<unsigned char>(division)};
  put(rs, head, sizeof head);
}

void settracks(runstate &rs, int tracks) { rs.base[11] = static_cast<unsigned char>(tracks); }

namespace {

// A meta event at delta 0 holding a string as stored after a prefix: type,
// length as a variable-length quantity, the bytes. Nothing for an empty
// string.
void textevent(runstate &rs, unsigned char type, const char *text, const char *prefix = "") {
  const std::size_t n = std::strlen(text), lead = std::strlen(prefix), all = lead + n;
  if (n == 0) return;
  unsigned char head[3] = {0, 0xFF, type};
  put(rs, head, sizeof head);
  unsigned char size[5];
  int k = 0;
  for (int shift = 28; shift > 0; shift -= 7)
    if (all >> shift) size[k++] = static_cast<unsigned char>(((all >> shift) & 0x7F) | 0x80);
  size[k++] = static_cast<unsigned char>(all & 0x7F);
  put(rs, size, std::size_t(k));
  put(rs, reinterpret_cast<const unsigned char *>(prefix), lead);
  put(rs, reinterpret_cast<const unsigned char *>(text), n);
}

// The song's names. The classic way: the name as the sequence name, the
// author and the comment as text events, which score editors put under
// the first note as lyrics. For a score: the name as the sequence name and
// as a text "@T" + name, the title line of karaoke files that score editors
// read as the title; the author as a second such line, which they read as
// the composer (only after a title: alone it would become the title); the
// comment as a marker, which they leave out of the score.
void songnames(runstate &rs, bool forscore) {
  textevent(rs, 0x03, rs.name);  // sequence name
  if (!forscore) {
    textevent(rs, 0x01, rs.author);   // text
    textevent(rs, 0x01, rs.comment);  // text
    return;
  }
  if (rs.name[0] != '\0') {
    textevent(rs, 0x01, rs.name, "@T");
    textevent(rs, 0x01, rs.author, "@T");
  }
  textevent(rs, 0x06, rs.comment);  // marker
}

// A time signature of numerator over 2^power, with a click a denominator
// note (a dotted eighth and shorter: the clocks of 2^power rounded down)
// and eight thirty-seconds a quarter.
void signature(runstate &rs, int32_t delta, int numerator, int power) {
  writedelta(rs, delta);
  const unsigned char body[7] = {0xFF, 0x58, 4, static_cast<unsigned char>(numerator), static_cast<unsigned char>(power),
                                 static_cast<unsigned char>(96 >> power > 0 ? 96 >> power : 1), 8};
  put(rs, body, sizeof body);
}

void tempoevent(runstate &rs, int32_t delta, uint32_t tempo) {
  writedelta(rs, delta);
  const unsigned char body[6] = {0xFF, 0x51, 3, static_cast<unsigned char>(tempo >> 16),
                                 static_cast<unsigned char>(tempo >> 8), static_cast<unsigned char>(tempo)};
  put(rs, body, sizeof body);
}

}  // namespace

// The names of the song, then the time signature and the tempo.
void tempotrack(runstate &rs, uint32_t tempo, int32_t end, bool forscore) {
  beginchunk(rs);
  songnames(rs, forscore);
  const unsigned char body[15] = {
      0, 0xFF, 0x58, 4, 3, 2, 0x18, 8,                      // time signature 3/4
      0, 0xFF, 0x51, 3, static_cast<unsigned char>(tempo >> 16), static_cast<unsigned char>(tempo >> 8),
      static_cast<unsigned char>(tempo)};                   // microseconds per quarter note
  put(rs, body, sizeof body);
  endchunkafter(rs, end);
}

uint32_t beattempo(const runstate &rs, int32_t beat) {
  // (Where the rows are not whole frames, the beat counts parts ticks a frame.)
  const uint64_t rate = uint64_t(rs.rate == 0 ? 50 : rs.rate) * uint64_t(rs.beat.parts > 1 ? rs.beat.parts : 1);
  const uint64_t tempo = (2 * uint64_t(beat) * 1000000 + rate) / (2 * rate);  // nearest, a half rounding up
  return tempo > 0xFFFFFF ? 0xFFFFFF : uint32_t(tempo);
}

// The names, then the bars: a shorter first bar before the downbeat, the
// meter, and at each change of beat its tempo and meter, after a shorter
// bar where the change comes within one. Without a beat, 4/4 and one tick
// a frame.
void beattrack(runstate &rs, int32_t end, bool forscore) {
  beginchunk(rs);
  songnames(rs, forscore);
  const beatfound &b = rs.beat;
  int num = 0, pow = 0;
  if (!b.found) {
    signature(rs, 0, 4, 2);
    tempoevent(rs, 0, tempoof(rs, temporule::frames));
    endchunkafter(rs, end > 0 ? end : 0);
    return;
  }
  int32_t at = 0;  // the tick of the last event
  if (b.pickup > 0 && barsignature(b.pickup, b.section[0].beat, &num, &pow)) signature(rs, 0, num, pow);
  else signature(rs, 0, b.section[0].meter, 2);
  tempoevent(rs, 0, beattempo(rs, b.section[0].beat));
  if (b.pickup > 0) {
    const int32_t t = beattick(rs, b.pickup);
    signature(rs, t - at, b.section[0].meter, 2);
    at = t;
  }
  int32_t line = b.pickup;  // a bar line of the section before
  for (int s = 1; s < b.count; ++s) {
    const beatsection &was = b.section[s - 1], &now = b.section[s];
    const int32_t bar = was.beat * was.meter;
    const int32_t last = now.frame - (now.frame - line) % bar;  // the last bar line before the change
    if (last < now.frame && barsignature(now.frame - last, was.beat, &num, &pow)) {
      const int32_t t = tickof(rs, last);
      signature(rs, t - at, num, pow);
      at = t;
    }
    const int32_t t = tickof(rs, now.frame);
    tempoevent(rs, t - at, beattempo(rs, now.beat));
    at = t;
    if (last < now.frame || now.meter != was.meter) signature(rs, 0, now.meter, 2);
    line = now.frame;
  }
  endchunkafter(rs, end > at ? end - at : 0);
}

// One tick is one frame. At the dialogue's 600,000 us per quarter note and
// 32 ticks per quarter, a 50 Hz frame lasts 18.75 ms; the classic rule keeps
// that ratio for other rates, the frames rule makes a tick last one frame.
uint32_t tempoof(const runstate &rs, temporule rule) {
  uint64_t rate = rs.rate == 0 ? 50 : rs.rate;
  uint64_t whole = rule == temporule::classic ? 30000000 : 32000000;
  uint64_t tempo = (2 * whole + rate) / (2 * rate);  // nearest, a half rounding up
  return tempo > 0xFFFFFF ? 0xFFFFFF : uint32_t(tempo);
}

void beginchunk(runstate &rs) {
  static const unsigned char mtrk[8] = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
  put(rs, mtrk, sizeof mtrk);
  rs.lenpos = rs.cur - 4;
}

void trackname(runstate &rs, const char *name) { textevent(rs, 0x03, name); }

void voiceopening(runstate &rs, int ch, int32_t program) {
  const unsigned char open[7] = {0, static_cast<unsigned char>(0xC0 + ch), databyte(program),
                                 0, static_cast<unsigned char>(0x90 + ch), 0, 0};  // running status
  put(rs, open, sizeof open);
}

void drumopening(runstate &rs) {
  static const unsigned char open[4] = {0, 0x99, 0, 0};
  put(rs, open, sizeof open);
}

void putbytes(runstate &rs, const unsigned char *bytes, int count) { put(rs, bytes, std::size_t(count)); }

namespace {

// Variable-length delta of one to four bytes into out; returns its size.
// A delta in frames never exceeds maxframes (1,198,372 < 2^21), three
// bytes; at 127 ticks a frame at most, it stays below 2^28, four.
int encodedelta(unsigned char *out, int32_t d) {
  int n = 0;
  if (d > 2097151) out[n++] = static_cast<unsigned char>(((d >> 21) & 0x7F) | 0x80);
  if (d > 16383) out[n++] = static_cast<unsigned char>(((d >> 14) & 0x7F) | 0x80);
  if (d > 127) out[n++] = static_cast<unsigned char>(((d >> 7) & 0x7F) | 0x80);
  out[n++] = static_cast<unsigned char>(d & 0x7F);
  return n;
}

}  // namespace

void writedelta(runstate &rs, int32_t d) {
  unsigned char bytes[4];
  put(rs, bytes, std::size_t(encodedelta(bytes, d)));
}

namespace {

// The five bytes that follow an event's delta: under the running note-on
// status, release old, then strike key.
void notebytes(unsigned char *p, int old, int key, int velocity) {
  p[0] = static_cast<unsigned char>(old);
  p[1] = 0;
  p[2] = 0;
  p[3] = static_cast<unsigned char>(key);
  p[4] = static_cast<unsigned char>(velocity);
}

}  // namespace

// Nearly every delta takes one byte, which makes the event six bytes long.
void notechange(runstate &rs, int32_t d, int old, int key, int velocity) {
  if (d <= 127) {
    unsigned char *p = claim(rs, 6);
    p[0] = static_cast<unsigned char>(d);
    notebytes(p + 1, old, key, velocity);
  } else {
    std::size_t size = d > 2097151 ? 4 : d > 16383 ? 3 : 2;
    unsigned char *p = claim(rs, size + 5);
    encodedelta(p, d);
    notebytes(p + size, old, key, velocity);
  }
}

int32_t releaselast(runstate &rs, int32_t d, int key, int velocity) {
  if (velocity == 0) return d;
  writedelta(rs, d);
  const unsigned char off[2] = {static_cast<unsigned char>(key), 0};
  put(rs, off, sizeof off);
  return 0;
}

void endchunk(runstate &rs) { endchunkafter(rs, 0); }

void endchunkafter(runstate &rs, int32_t d) {
  writedelta(rs, d);
  static const unsigned char eot[3] = {0xFF, 0x2F, 0};
  put(rs, eot, sizeof eot);
  uint32_t body = uint32_t(rs.cur - (rs.lenpos + 4));
  rs.lenpos[0] = static_cast<unsigned char>(body >> 24);
  rs.lenpos[1] = static_cast<unsigned char>(body >> 16);
  rs.lenpos[2] = static_cast<unsigned char>(body >> 8);
  rs.lenpos[3] = static_cast<unsigned char>(body);
}

namespace {

uint32_t be32at(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void setbe32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// A delta at p, before end; p moves past it.
int32_t readdelta(const unsigned char *&p, const unsigned char *end) {
  uint32_t d = 0;
  while (p < end && (*p & 0x80) != 0) d = d << 7 | (*p++ & 0x7F);
  if (p < end) d = d << 7 | *p++;
  return int32_t(d & 0x0FFFFFFF);
}

// The tick of the first note struck (a note-on with a velocity above 0)
// in the events from p to end, or -1. The writer's events only: meta
// events and channel events under their own or the running status.
int32_t firstnote(const unsigned char *p, const unsigned char *end) {
  int32_t tick = 0;
  unsigned status = 0;
  while (p < end) {
    tick += readdelta(p, end);
    if (p >= end) break;
    if (*p == 0xFF) {
      p += 2;
      if (p >= end) break;
      const std::size_t n = std::size_t(readdelta(p, end));
      p += n < std::size_t(end - p) ? n : std::size_t(end - p);
      continue;
    }
    if ((*p & 0x80) != 0) status = *p++;
    const unsigned kind = status & 0xF0;
    const std::size_t data = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    if (data > std::size_t(end - p)) break;
    if (kind == 0x90 && p[1] != 0) return tick;
    p += data;
  }
  return -1;
}

}  // namespace

// Score editors (MuseScore 3 among them) take the "@T" lines of a track as
// the title and the composer only when the track's text events fall in
// with the notes: at least one of them must lie where a note of a voice
// starts (a drum's does not count). Text at tick 0 with no note starting
// there is dropped, title and all. So where the first note of the voice
// tracks comes after tick 0, an empty text event goes into the tempo
// track at its tick: it shows nowhere, and the names show as title and
// composer. The tracks are all written; the tempo track is the first.
void namecue(runstate &rs) {
  unsigned char *const tempo = rs.base + 14;
  const unsigned char *const stop = rs.cur;
  if (stop - tempo < 8) return;
  unsigned char *const body = tempo + 8;
  unsigned char *const bodyend = body + be32at(tempo + 4);
  // The first note of the three voice tracks.
  int32_t first = -1;
  const unsigned char *chunk = bodyend;
  for (int k = 0; k < 3 && stop - chunk >= 8; ++k) {
    const unsigned char *events = chunk + 8;
    const unsigned char *end = events + be32at(chunk + 4);
    const int32_t t = firstnote(events, end);
    if (t >= 0 && (first < 0 || t < first)) first = t;
    chunk = end;
  }
  if (first <= 0) return;
  // The first event of the tempo track after that tick, or its end of
  // track: the empty text goes before it.
  const unsigned char *p = body;
  int32_t tick = 0;
  for (;;) {
    const unsigned char *event = p;
    const int32_t d = readdelta(p, bodyend);
    if (p + 2 >= bodyend) return;  // (the writer's tracks always end in an end of track)
    const bool last = p[1] == 0x2F;
    if (tick + d > first || last) {
      unsigned char cue[12];
      int n = encodedelta(cue, first - tick);
      cue[n++] = 0xFF;
      cue[n++] = 0x01;
      cue[n++] = 0;
      n += encodedelta(cue + n, tick + d > first ? tick + d - first : 0);
      const std::size_t was = std::size_t(p - event), grows = std::size_t(n) - was;
      if (!roomfor(rs, grows)) return;
      unsigned char *at = body + (event - body);
      std::memmove(at + n, p, std::size_t(rs.cur - p));
      std::memcpy(at, cue, std::size_t(n));
      rs.cur += grows;
      setbe32(tempo + 4, be32at(tempo + 4) + uint32_t(grows));
      return;
    }
    tick += d;
    // Past the meta event (the tempo track holds nothing else).
    p += 2;
    const std::size_t length = std::size_t(readdelta(p, bodyend));
    if (length > std::size_t(bodyend - p)) return;
    p += length;
  }
}

int32_t notesin(const unsigned char *midi, std::size_t size) {
  int32_t notes = 0;
  std::size_t at = 14;  // past the header chunk
  while (at + 8 <= size) {
    const std::size_t length = std::size_t(midi[at + 4]) << 24 | std::size_t(midi[at + 5]) << 16 |
                               std::size_t(midi[at + 6]) << 8 | midi[at + 7];
    std::size_t p = at + 8;
    const std::size_t end = length <= size - p ? p + length : size;
    unsigned status = 0;
    // The events: a delta, then a meta event, or a channel event under its
    // own or the running status (the writer makes no system exclusive).
    while (p < end) {
      while (p < end && (midi[p] & 0x80) != 0) ++p;
      if (++p >= end) break;
      if (midi[p] == 0xFF) {
        if (p + 2 >= end) break;
        std::size_t n = 0;
        p += 2;
        while (p < end && (midi[p] & 0x80) != 0) n = n << 7 | (midi[p++] & 0x7F);
        if (p >= end) break;
        n = n << 7 | midi[p++];
        p += n < end - p ? n : end - p;
        continue;
      }
      if ((midi[p] & 0x80) != 0) status = midi[p++];
      const unsigned kind = status & 0xF0;
      const std::size_t data = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
      if (p + data > end) break;
      if (kind == 0x90 && midi[p + 1] != 0) ++notes;
      p += data;
    }
    at = end;
  }
  return notes;
}

}  // namespace ymscore
