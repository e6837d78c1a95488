// The sound rules for a tone channel: a note while the channel sounds,
// slides and vibrato as pitch bend, loudness as velocity and expression.
//
// A channel sounds in a frame when its tone is on in the mixer (bit c
// clear), its level as heard is not 0 and its period gives a key from 0 to
// 127. The level as heard (src/voice/heard.cpp) is the register's, or in
// envelope mode the envelope's in that frame: what it passes through, 0
// once a one-shot has ended, buzzlevel where it repeats at 30 Hz or more;
// and 0 while the voice plays a sample. A pure buzzer, a channel in
// envelope mode with its tone off and its envelope repeating at 30 Hz or
// more, sounds at buzzerlevel (15) as a tone of the envelope's pitch: the period
// 16 EP of a saw or 32 EP of a triangle. A note starts at the key nearest the exact
// pitch x. It ends when the channel stops sounding, when x steps by 0.75 or
// more from the frame before (a melody step or an arpeggio: a new note
// starts there at the nearest key), or when x drifts more than the bend
// range from the note's key (a new note too). Smaller moves bend the note.
//
// Before a note is written, its frames are scanned to its end: its velocity
// is that of the highest level it reaches, and each frame's level below
// that peak becomes expression relative to it.
//
// Size: a frame writes at most a note-off, a bend, an expression and a
// note-on, each four bytes with its status, sixteen in all, after a one-byte
// delta. A longer delta (two or three bytes) follows at least 127 frames
// that wrote nothing, so over the whole track the bytes stay below sixteen
// a frame plus the opening and the end.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "envelope.h"
#include "soundevents.h"
#include "vectors.h"

namespace ymscore {

using namespace soundrules;

namespace {

// Pitches in 4,096ths of a semitone, the unit of the bend (8,192 for the
// range of two semitones either way).
constexpr int32_t unit = 4096;
constexpr int32_t steplimit = 3 * unit / 4;  // a step this large starts a new note
constexpr int32_t bendrange = 2 * unit;      // as declared
constexpr int centre = 8192;
constexpr int bendstep = 64;                 // a bend is written when it moves this much

// The exact pitch of each period, rounded to the unit: round(4096 x) - 4096 k
// is the bend of x on key k exactly. Built from pitch[] for the file's
// clock, once for the three voices. Period 0 marks a frame that does not
// sound (see codes): its pitch lies so far below every key that the drift
// test alone ends a note there.
constexpr int32_t silent = -(1 << 28);

// The key nearest a pitch in units.
inline int nearest(int32_t x) { return (x + unit / 2) >> 12; }

// |d| <= r in one comparison.
inline bool within(int32_t d, int32_t r) { return uint32_t(d + r) <= uint32_t(2 * r); }

void buildfine(workspace &ws) {
  if (ws.finebuilt && ws.pitch[1] == ws.finefor) return;
  ws.finepitch[0] = silent;
  for (int p = 1; p < 4096; ++p) ws.finepitch[p] = int32_t(std::floor(unit * ws.pitch[p] + 0.5));
  ws.finefor = ws.pitch[1];
  ws.finebuilt = true;
}

// What a note starting at period p begins with: its key in bits 0 to 6,
// its bend on that key in bits 8 to 21 (the centre within a bend step of
// it), and that bend's two data bytes in bits 48 to 54 and 56 to 62, as
// they lie in an event's four bytes from bit 32. Periods whose nearest key
// lies outside 0 to 127 never start a note (see codes): theirs is 0.
void buildstarts(workspace &ws) {
  if (ws.startsbuilt && ws.startsfor == ws.finefor) return;
  for (int p = 0; p < 4096; ++p) {
    const int32_t x = ws.finepitch[p];
    const int key = nearest(x);
    if (p == 0 || key < 0 || key > 127) {
      ws.notestarts.data[p] = 0;
      continue;
    }
    int b = centre - key * unit + x;
    if (within(b - centre, bendstep - 1)) b = centre;
    ws.notestarts.data[p] = uint64_t(key) | uint64_t(b) << 8 | uint64_t(b & 0x7F) << 48 | uint64_t(b >> 7) << 56;
  }
  ws.startsfor = ws.finefor;
  ws.startsbuilt = true;
}

// What the chip plays on the channel in each frame: its period in the low
// twelve bits and its level (1 to 15) above them where it sounds, 0 where
// it does not. After the last frame a 0, so that every note ends by then,
// and a 1, so that the search for the next note stops there. Built in one
// pass without branches over 16-bit values, which the compiler turns into
// vector code, so that the notes are found in this one plane of n + 2
// values.
void buildcodes(const runstate &rs, int ch, const int32_t *finepitch, uint16_t *codes) {
  const unsigned char *heard = rs.heard[ch];  // see src/voice/heard.cpp
  const uint16_t *buzz = rs.ws->envtone.data;
  // x falls as the period grows: the periods whose nearest key is 0 to 127
  // are one run.
  int low = 1, high = 4095;
  while (low <= high && nearest(finepitch[low]) > 127) ++low;
  while (high >= low && nearest(finepitch[high]) < 0) --high;
  const unsigned char *period = rs.reg[2 * ch], *coarse = rs.reg[2 * ch + 1], *mixer = rs.reg[7];
  codes[rs.n] = 0;
  codes[rs.n + 1] = 1;
  // A clock so far out that no period gives such a key leaves the run
  // empty: the channel sounds nowhere. (A buzzer's period may pass 4,095:
  // no range test from 4,096 would keep it out.)
  if (low > high) {
    std::fill(codes, codes + rs.n, uint16_t(0));
    return;
  }
  const uint16_t first = uint16_t(low), span = uint16_t(high - low), bit = uint16_t(1u << ch);
  if (!rs.buzzes) {  // no envelope anywhere: the tone alone, at the level heard
    for (int32_t i = 0; i < rs.n; ++i) {
      const uint16_t p = uint16_t((coarse[i] & 0x0F) << 8 | period[i]);
      const uint16_t l = uint16_t(heard[i] & 15);
      const uint16_t on = uint16_t(-((mixer[i] & bit) == 0) & -(l != 0) & -(uint16_t(p - first) <= span));
      codes[i] = uint16_t((l << 12 | p) & on);
    }
  } else {
    for (int32_t i = 0; i < rs.n; ++i) {
      // The level as heard, with bit 4 where the envelope buzzes. With the
      // tone off, a buzzing envelope sounds alone at its own pitch, at
      // buzzerlevel: a pure buzzer.
      const uint16_t h = heard[i];
      const uint16_t tone = uint16_t(-((mixer[i] & bit) == 0));
      const uint16_t alone = uint16_t(~tone & -((h & 0x10) != 0));
      const uint16_t p = uint16_t((tone & ((coarse[i] & 0x0F) << 8 | period[i])) | (alone & buzz[i]));
      const uint16_t l = uint16_t((alone & buzzerlevel) | (~alone & h & 15));
      const uint16_t on = uint16_t((tone | alone) & -(l != 0) & -(uint16_t(p - first) <= span));
      codes[i] = uint16_t((l << 12 | (p & 0xFFF)) & on);
    }
  }
}

// The three channels' planes in one pass, channel c into planes[c], each
// plane as buildcodes makes it: the mixer and the envelope's tone are read
// once for all three. (This took the planes from 19 instructions a frame,
// the three channels together, to 13.)
template <int C>
inline uint16_t tonecode(unsigned char period, unsigned char coarse, unsigned char heard, unsigned char mixer,
                         uint16_t first, uint16_t span) {
  const uint16_t p = uint16_t((coarse & 0x0F) << 8 | period);
  const uint16_t l = uint16_t(heard & 15);
  const uint16_t on = uint16_t(-((mixer & (1u << C)) == 0) & -(l != 0) & -(uint16_t(p - first) <= span));
  return uint16_t((l << 12 | p) & on);
}

template <int C>
inline uint16_t buzzcode(unsigned char period, unsigned char coarse, unsigned char heard, unsigned char mixer,
                         uint16_t buzz, uint16_t first, uint16_t span) {
  const uint16_t h = heard;
  const uint16_t tone = uint16_t(-((mixer & (1u << C)) == 0));
  const uint16_t alone = uint16_t(~tone & -((h & 0x10) != 0));
  const uint16_t p = uint16_t((tone & ((coarse & 0x0F) << 8 | period)) | (alone & buzz));
  const uint16_t l = uint16_t((alone & buzzerlevel) | (~alone & h & 15));
  const uint16_t on = uint16_t((tone | alone) & -(l != 0) & -(uint16_t(p - first) <= span));
  return uint16_t((l << 12 | (p & 0xFFF)) & on);
}

// The loops of buildcodes3, apart so that their planes are restrict
// parameters (which the compiler keeps only there) and so vector code.
// Made twice on x86-64, for AVX2 (src/core/vectors.h).

[[gnu::always_inline]] inline void tones3loops(const unsigned char *__restrict p0, const unsigned char *__restrict c0,
                              const unsigned char *__restrict h0, const unsigned char *__restrict p1,
                              const unsigned char *__restrict c1, const unsigned char *__restrict h1,
                              const unsigned char *__restrict p2, const unsigned char *__restrict c2,
                              const unsigned char *__restrict h2, const unsigned char *__restrict m,
                              const uint16_t *__restrict buzz, int32_t n, uint16_t first, uint16_t span,
                              uint16_t *__restrict a, uint16_t *__restrict b, uint16_t *__restrict c) {
  if (buzz == nullptr) {
    for (int32_t i = 0; i < n; ++i) {
      const unsigned char mi = m[i];
      a[i] = tonecode<0>(p0[i], c0[i], h0[i], mi, first, span);
      b[i] = tonecode<1>(p1[i], c1[i], h1[i], mi, first, span);
      c[i] = tonecode<2>(p2[i], c2[i], h2[i], mi, first, span);
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      const unsigned char mi = m[i];
      const uint16_t t = buzz[i];
      a[i] = buzzcode<0>(p0[i], c0[i], h0[i], mi, t, first, span);
      b[i] = buzzcode<1>(p1[i], c1[i], h1[i], mi, t, first, span);
      c[i] = buzzcode<2>(p2[i], c2[i], h2[i], mi, t, first, span);
    }
  }
}

#define TONES3PARAMETERS                                                                                          \
  const unsigned char *__restrict p0, const unsigned char *__restrict c0, const unsigned char *__restrict h0,   \
      const unsigned char *__restrict p1, const unsigned char *__restrict c1, const unsigned char *__restrict h1, \
      const unsigned char *__restrict p2, const unsigned char *__restrict c2, const unsigned char *__restrict h2, \
      const unsigned char *__restrict m, const uint16_t *__restrict buzz, int32_t n, uint16_t first, uint16_t span, \
      uint16_t *__restrict a, uint16_t *__restrict b, uint16_t *__restrict c
#define TONES3ARGUMENTS p0, c0, h0, p1, c1, h1, p2, c2, h2, m, buzz, n, first, span, a, b, c

[[gnu::noinline]] void tones3plain(TONES3PARAMETERS) { tones3loops(TONES3ARGUMENTS); }

#ifdef YMSCORE_AVX2
[[gnu::noinline, YMSCORE_TARGET_AVX2]] void tones3avx2(TONES3PARAMETERS) { tones3loops(TONES3ARGUMENTS); }
#endif

void tones3(TONES3PARAMETERS) {
#ifdef YMSCORE_AVX2
  if (hasavx2()) {
    tones3avx2(TONES3ARGUMENTS);
    return;
  }
#endif
  tones3plain(TONES3ARGUMENTS);
}

void buildcodes3(const runstate &rs, const int32_t *finepitch, uint16_t *const planes[3]) {
  int low = 1, high = 4095;
  while (low <= high && nearest(finepitch[low]) > 127) ++low;
  while (high >= low && nearest(finepitch[high]) < 0) --high;
  if (low > high) {  // no period gives a key: as buildcodes, one channel at a time
    for (int c = 0; c < 3; ++c) buildcodes(rs, c, finepitch, planes[c]);
    return;
  }
  const int32_t n = rs.n;
  tones3(rs.reg[0], rs.reg[1], rs.heard[0], rs.reg[2], rs.reg[3], rs.heard[1], rs.reg[4], rs.reg[5], rs.heard[2],
         rs.reg[7], rs.buzzes ? rs.ws->envtone.data : nullptr, n, uint16_t(low), uint16_t(high - low), planes[0],
         planes[1], planes[2]);
  for (int ch = 0; ch < 3; ++ch) {
    planes[ch][n] = 0;
    planes[ch][n + 1] = 1;
  }
}

// The distance of the planes of the three channels in ws.codes.
std::size_t planestride(const runstate &rs) { return std::size_t(rs.n) + 2; }

inline int periodof(unsigned code) { return int(code & 0xFFF); }
inline int levelin(unsigned code) { return int(code >> 12); }

}  // namespace

bool soundroom(runstate &rs) {
  rs.soundplanes = false;
  return rs.ws->codes.reserve(3 * planestride(rs)) && rs.ws->players.reserve(3 * (std::size_t(rs.n) + 1)) &&
         rs.ws->notestarts.reserve(4096) && hear(rs);
}

namespace {

// The notes of one channel from its codes plane, with the writer W made
// here (a local whose address nothing takes, so that its fields stay in
// registers) and the tick of frame i given by tick(i).
template <class W, class Tick>
void notes(runstate &rs, W w, int ch, const uint16_t *codes, const int32_t *finepitch, Tick tick) {
  const unsigned char control = static_cast<unsigned char>(0xB0 + ch);
  const unsigned char noteon = static_cast<unsigned char>(0x90 + ch);
  const unsigned char bend = static_cast<unsigned char>(0xE0 + ch);
  const int32_t n = rs.n;
  int bent = centre;   // the bend last written
  int loud = 127;      // the expression last written
  for (int32_t i = 0;;) {
    while (codes[i] == 0) ++i;
    if (i >= n) break;
    // A note from frame i, on the key nearest its pitch: find its end and
    // its peak first. It ends at a frame that does not sound (frame n is
    // one), a step, or a drift beyond the range, which is a bend outside 0
    // to 16384 (the centre being the range).
    const unsigned first = codes[i];
    const int32_t start = finepitch[periodof(first)];
    const int key = nearest(start);
    const int32_t offset = centre - key * unit;  // the bend of pitch x is offset + x
    unsigned top = first;  // the highest code, whose level is the highest: the level is its top bits
    // The frames that repeat its first code write nothing: they are
    // passed over here, and the rest from the first other code.
    int32_t end = i + 1;
    while (codes[end] == first) ++end;  // frame n ends the run
    const int32_t moves = end;
    for (int32_t before = start;; ++end) {
      const unsigned now = codes[end];
      const int32_t x = finepitch[periodof(now)];
      if (!within(x - before, steplimit - 1) | (uint32_t(offset + x) > uint32_t(2 * bendrange))) break;
      before = x;
      top = std::max(top, now);
    }
    // Its first frame: the bend and expression it starts with (from centre
    // and 127, so a moved one is reset), then the note. The nearest key is
    // within half a semitone: the bend needs no clamp.
    int b = offset + start;
    if (within(b - centre, bendstep - 1)) b = centre;
    // Room for its three events at most was made at the end of the note
    // before (the first note finds the gathering empty).
    const int32_t at = tick(i);
    if (b != bent) {
      eventat(w, at, bend, b & 0x7F, b >> 7);
      bent = b;
    }
    const int peak = levelin(top);
    const unsigned char *curve = loudness + 15 - peak;  // expression by level, relative to the peak
    int level = levelin(first);                          // the level of the expression last written
    if (curve[level] != loud) eventat(w, at, control, 11, curve[level]);
    eventat(w, at, noteon, key, loudness[peak]);
    // Its other frames from the first that moves: bends and expression
    // where they move, tested together so that a frame without them costs
    // one branch. The expression moves exactly when the level does. Within
    // the range only a bend of exactly 2 semitones up passes the top.
    for (i = moves; i < end; ++i) {
      const unsigned now = codes[i];
      if (now == codes[i - 1]) continue;  // a repeated frame writes nothing
      b = std::min(offset + finepitch[periodof(now)], 16383);
      const bool bends = !within(b - bent, bendstep - 1);
      const bool swells = levelin(now) != level;
      if (bends | swells) {
        room(w, 16);
        const int32_t t = tick(i);
        if (bends) {
          eventat(w, t, bend, b & 0x7F, b >> 7);
          bent = b;
        }
        if (swells) {
          level = levelin(now);
          eventat(w, t, control, 11, curve[level]);
        }
      }
    }
    loud = curve[level];
    room(w, 8 + 16);                       // the note-off, and the start of the next note
    eventat(w, tick(end), noteon, key, 0);  // at frame n for a note still sounding at the end
  }
  finish(rs, w, tick(n));
}

// The same with a tick a frame or the map's ticks.
template <class W>
void notes(runstate &rs, W w, int ch, const uint16_t *codes, const int32_t *finepitch) {
  if (rs.ticks == nullptr) {
    notes(rs, w, ch, codes, finepitch, [](int32_t i) { return i; });
  } else {
    const int32_t *const ticks = rs.ticks;
    notes(rs, w, ch, codes, finepitch, [ticks](int32_t i) { return ticks[i]; });
  }
}

// The first frame from i on whose code is not 0, frame n + 1 (code 1)
// at the latest: four frames at a time in one word.
inline int32_t restend(const uint16_t *codes, int32_t i, int32_t n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i + 4 <= n + 2; i += 4) {
    uint64_t w;
    std::memcpy(&w, codes + i, 8);
    if (w != 0) return i + int32_t(__builtin_ctzll(w) / 16);
  }
#endif
  while (codes[i] == 0) ++i;
  return i;
}

// The tick of a frame: one a frame, or from the map.
struct frameticks {
  int32_t operator()(int32_t i) const { return i; }
};
struct mapticks {
  const int32_t *ticks;
  int32_t operator()(int32_t i) const { return ticks[i]; }
};

// The events of a track written straight at the output's cursor, where its
// worst case fits: each in one four-byte store, of which the fourth byte
// is written over by what follows where the running status leaves it out.
inline void store4(unsigned char *p, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(p, &v, 4);
#else
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
#endif
}

// A delta above 127 (rare: a long rest before the event): its leading
// bytes written, its last byte returned.
inline uint32_t longdelta(unsigned char *&p, uint32_t d) {
  if (d > 2097151) *p++ = static_cast<unsigned char>((d >> 21 & 0x7F) | 0x80);
  if (d > 16383) *p++ = static_cast<unsigned char>((d >> 14 & 0x7F) | 0x80);
  *p++ = static_cast<unsigned char>((d >> 7 & 0x7F) | 0x80);
  return d & 0x7F;
}

// An event after its delta's last byte d, its two data bytes in data (the
// first in bits 0 to 6, the second in bits 8 to 14): the status byte is
// written where it is not the running one.
inline void putevent(unsigned char *&p, unsigned &running, uint32_t d, unsigned status, unsigned data) {
  const bool same = status == running;
  store4(p, same ? (d | data << 8) : (d | status << 8 | data << 16));
  p += same ? 3 : 4;
  running = status;
}

// A bend's two data bytes as putevent takes them: b + (b & 0x3F80) moves
// its upper seven bits up by one.
inline unsigned bendbytes(int b) { return unsigned(b) + (unsigned(b) & 0x3F80); }

// The state of a track between its notes.
struct notestate {
  unsigned char *p;  // the output's cursor
  int32_t last;      // tick of the last event
  unsigned status;   // the running status
  int bent;          // the bend last written
  int loud;          // the expression last written
};

// How a note that moves after its first frame began, as notesdirect()
// wrote it: the cursor, the running status, the bend and its delta's last
// byte before its expression, where it is written again when the guess of
// its peak changes.
struct notebegun {
  unsigned char *from;
  unsigned running;
  int bent;
  uint32_t d;
  int loud;        // the expression before the note
  int32_t i;       // its first frame
  int32_t moves;   // the first frame after the run of its first code
  int32_t at;      // the tick of its first frame
  unsigned key;
  int32_t offset;  // the bend of pitch x is offset + x
  int firstlevel;
};

// A note whose pitch or level moves after its first frame, written as
// notes() does, in one pass on a guess of its peak: its first frame's
// level (the expression and the note are written so by notesdirect()),
// then the level of each later frame that is louder than the guess, where
// its events are taken back and written again. (A louder frame comes 1.9
// frames after the start on average, where it comes, and once or twice a
// note.) Returns the frame of its end.
template <class Tick>
inline int32_t movingnote(notestate &s, const notebegun &nb, const uint16_t *codes,
                           const int32_t *finepitch, Tick tick, unsigned ch) {
  const unsigned control = 0xB0u + ch, noteon = 0x90u + ch, bend = 0xE0u + ch;
  unsigned char *p = s.p;
  unsigned running = s.status;
  int bent = s.bent;
  const int32_t offset = nb.offset;
  const unsigned key = nb.key;
  const int firstlevel = nb.firstlevel;
  int peak = firstlevel;
  uint32_t d = 0;
  for (;;) {
    const unsigned char *const curve = loudness + 15 - peak;
    int level = firstlevel;
    const int32_t i = nb.i, moves = nb.moves, at = nb.at;
    // The delta to the event in frame q, from the last event. With a tick a
    // frame, the last event's frame is kept where its code lies.
    int32_t last = at;
    const uint16_t *lastq = codes + i;
    auto deltato = [&](const uint16_t *here) {
      if constexpr (std::is_same<Tick, frameticks>::value) {
        const uint32_t frames = uint32_t(here - lastq);
        lastq = here;
        return frames;
      } else {
        const int32_t t = tick(int32_t(here - codes));
        const uint32_t ticks = uint32_t(t - last);
        last = t;
        return ticks;
      }
    };
    const uint16_t *q = codes + moves;  // frame q, of code now at bend u (0 to 16384), belongs to the note
    unsigned now = *q;
    int32_t u = offset + finepitch[periodof(now)];
    // On to the next frame that is not a repeat (a repeated frame writes
    // nothing): false where it ends the note.
    auto next = [&]() {
      const unsigned was = now;
      const int32_t before = u;
      do now = *++q;
      while (now == was);
      u = offset + finepitch[periodof(now)];
      return within(u - before, steplimit - 1) & (uint32_t(u) <= uint32_t(2 * bendrange));
    };
    bool louder = false;
    for (;;) {
      const int b = u - (u >> 14);  // 16384 written as 16383
      const int to = levelin(now);
      const bool bends = !within(b - bent, bendstep - 1);
      const bool swells = to != level;
      if (bends | swells) {
        if (swells && to > peak) {  // (the level is never above the guess)
          louder = true;
          break;
        }
        d = deltato(q);
        if (d > 127) d = longdelta(p, d);
        if (bends) {
          putevent(p, running, d, bend, bendbytes(b));
          bent = b;
          d = 0;
        }
        if (swells) {
          level = to;
          putevent(p, running, d, control, 11u | unsigned(curve[level]) << 8);
        }
      }
      if (!next()) break;
      if (running == bend) {
        // A run of bends at one level (a slide, a vibrato) under their
        // running status, to the first frame that changes the level.
        bool ended = false;
        while (levelin(now) == level) {
          const int c = u - (u >> 14);
          if (!within(c - bent, bendstep - 1)) {
            d = deltato(q);
            if (d > 127) d = longdelta(p, d);
            store4(p, d | bendbytes(c) << 8);
            p += 3;
            bent = c;
          }
          if (!next()) {
            ended = true;
            break;
          }
        }
        if (ended) break;
      }
    }
    if (louder) {
      peak = levelin(now);
      const unsigned char *const again = loudness + 15 - peak;
      p = nb.from;
      running = nb.running;
      bent = nb.bent;
      d = nb.d;
      if (again[firstlevel] != nb.loud) {
        putevent(p, running, d, control, 11u | unsigned(again[firstlevel]) << 8);
        d = 0;
      }
      putevent(p, running, d, noteon, key | unsigned(loudness[peak]) << 8);
      continue;
    }
    const int32_t j = int32_t(q - codes);
    d = deltato(q);
    if (d > 127) d = longdelta(p, d);
    putevent(p, running, d, noteon, key);  // at frame n for a note still sounding at the end
    s = notestate{p, tick(j), running, bent, curve[level]};
    return j;
  }
}

// The notes of one channel as notes() writes them, straight into the
// output. Most notes change nothing after their first frame (80 % of them
// over the corpus): their events are a bend, the expression at the top of
// the curve where it is not there already, the note and its end, from the
// key and bend of their period in ws.notestarts; movingnote() writes the
// others.
template <class Tick>
[[gnu::noinline]] void notesdirect(runstate &rs, unsigned ch, const uint16_t *codes, const int32_t *finepitch,
                                   const uint64_t *starts, Tick tick) {
  const unsigned control = 0xB0u + ch, noteon = 0x90u + ch, bend = 0xE0u + ch;
  notestate s{rs.cur, 0, control, centre, 127};
  unsigned char *p = rs.cur;
  int32_t last = 0;
  unsigned running = control;
  int bent = centre;
  int32_t i = 0;
  unsigned first = codes[0];
  for (;;) {
    if (first == 0) {  // a rest; frame n is one, and frame n + 1 ends the search
      i = restend(codes, i + 1, rs.n);
      first = codes[i];
      if (i >= rs.n) break;
    }
    int32_t end = i + 1;
    unsigned now = codes[end];
    if (now == first) {
      do now = codes[++end];
      while (now == first);  // frame n ends the run
    }
    const unsigned period = periodof(first);
    const int32_t x = finepitch[periodof(now)];
    // The first frame that moves ends the note where it steps: its pitch
    // then lies within 1.25 semitones of the key, far inside the range.
    const bool moving = within(x - finepitch[period], steplimit - 1);
    const int32_t at = tick(i);
    uint32_t d = uint32_t(at - last);
    if (__builtin_expect(d > 127, 0)) d = longdelta(p, d);
    const uint64_t start = starts[period];
    // Before a note the running status is its channel's note-on, or before
    // the first the controller's: never the bend's.
    const int b = int(start >> 8) & 0x3FFF;
    if (b != bent) {
      store4(p, d | bend << 8 | uint32_t(start >> 32));
      p += 4;
      running = bend;
      bent = b;
      d = 0;
    }
    const uint32_t key = uint32_t(start) & 0x7F;
    if (__builtin_expect(moving, 0)) {
      // On the guess that its first frame is its loudest, as below.
      const notebegun nb{p,   running, bent, d, s.loud, i, end, at, key, centre - int32_t(key) * unit,
                         levelin(first)};
      if (s.loud != 127) {
        putevent(p, running, d, control, 11u | 127u << 8);
        d = 0;
      }
      putevent(p, running, d, noteon, key | unsigned(loudness[levelin(first)]) << 8);
      s.p = p;
      s.status = running;
      s.bent = bent;
      i = movingnote(s, nb, codes, finepitch, tick, ch);
      p = s.p;
      last = s.last;
      running = s.status;
      bent = s.bent;
      first = codes[i];
      continue;
    }
    if (__builtin_expect(s.loud != 127, 0)) {
      putevent(p, running, d, control, 11u | 127u << 8);
      d = 0;
      s.loud = 127;
    }
    putevent(p, running, d, noteon, key | unsigned(loudness[levelin(first)]) << 8);
    const int32_t t = tick(end);
    d = uint32_t(t - at);
    last = t;
    if (__builtin_expect(d > 127, 0)) d = longdelta(p, d);
    store4(p, d | key << 8);
    p += 3;
    i = end;
    first = now;
    // The notes that follow straight on, each of one code, as above with
    // what is known after such a note: their delta 0, the running status
    // the note-on's, the expression at the top. In a loop of their own
    // that keeps its few values in registers.
    while (first != 0) {
      int32_t e = i + 1;
      unsigned next = codes[e];
      while (next == first) next = codes[++e];
      const unsigned per = periodof(first);
      if (within(finepitch[periodof(next)] - finepitch[per], steplimit - 1)) break;  // it moves: as above
      const uint64_t st = starts[per];
      const int nb = int(st >> 8) & 0x3FFF;
      const uint32_t k = uint32_t(st) & 0x7F;
      const uint32_t on = k | unsigned(loudness[levelin(first)]) << 8;
      if (nb != bent) {
        store4(p, bend << 8 | uint32_t(st >> 32));
        store4(p + 4, noteon << 8 | on << 16);
        p += 8;
        bent = nb;
      } else {
        store4(p, on << 8);
        p += 3;
      }
      const int32_t t = tick(e);
      uint32_t off = uint32_t(t - last);
      last = t;
      if (__builtin_expect(off > 127, 0)) off = longdelta(p, off);
      store4(p, off | k << 8);
      p += 3;
      i = e;
      first = next;
    }
  }
  rs.cur = p;
  endchunkafter(rs, tick(rs.n) - last);
}



}  // namespace

void soundtrack(runstate &rs, int ch, int32_t program, bool enabled) {
  const unsigned char control = static_cast<unsigned char>(0xB0 + ch);
  // The program, then the bend range: RPN 0 set to 2 semitones and 0 cents.
  const unsigned char opening[16] = {0, static_cast<unsigned char>(0xC0 + ch), databyte(program),
                                     0, control, 101, 0, 0, 100, 0, 0, 6, 2, 0, 38, 0};
  putbytes(rs, opening, sizeof opening);
  if (!enabled) {
    endchunkafter(rs, tickof(rs, rs.n));
    return;
  }
  workspace &ws = *rs.ws;
  buildfine(ws);
  buildstarts(ws);
  // The three channels' planes, built with the first track.
  const std::size_t stride = planestride(rs);
  if (!rs.soundplanes) {
    uint16_t *const planes[3] = {ws.codes.data, ws.codes.data + stride, ws.codes.data + 2 * stride};
    buildcodes3(rs, ws.finepitch, planes);
    rs.soundplanes = true;
  }
  const uint16_t *const codes = ws.codes.data + std::size_t(ch) * stride;
  // The track's worst case (see the top): sixteen bytes a frame and its
  // note-off at frame n, four more a frame where ticks are several a
  // frame, two for each long delta. Where it fits at the cursor, as it
  // nearly always does, the events go straight into the output, unchecked;
  // this dropped the room checks and the copying from each event.
  const int64_t worst = int64_t(rs.ticks != nullptr ? 20 : 16) * (int64_t(rs.n) + 1) + 2 * (rs.n / 127 + 2) + 64;
  if (rs.end - rs.cur >= worst) {
    if (rs.ticks == nullptr) {
      notesdirect(rs, unsigned(ch), codes, ws.finepitch, ws.notestarts.data, frameticks{});
    } else {
      const int32_t *const ticks = rs.ticks;
      notesdirect(rs, unsigned(ch), codes, ws.finepitch, ws.notestarts.data, mapticks{ticks});
    }
  } else notes(rs, startwriter(rs, control), ch, codes, ws.finepitch);
}

// The codes plane of channel ch into the workspace, for the score rules.
void soundcodes(runstate &rs, int ch) {
  workspace &ws = *rs.ws;
  buildfine(ws);
  buildcodes(rs, ch, ws.finepitch, ws.codes.data);
  rs.soundplanes = false;  // the first plane is this channel's now
}

}  // namespace ymscore
