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

#include "envelope.h"
#include "soundevents.h"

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
[[gnu::noinline]] void tones3(const unsigned char *__restrict p0, const unsigned char *__restrict c0,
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
  return rs.ws->codes.reserve(3 * planestride(rs)) && rs.ws->players.reserve(3 * (std::size_t(rs.n) + 1)) && hear(rs);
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
  if (rs.end - rs.cur >= worst) notes(rs, startdirect(rs, control), ch, codes, ws.finepitch);
  else notes(rs, startwriter(rs, control), ch, codes, ws.finepitch);
}

// The codes plane of channel ch into the workspace, for the score rules.
void soundcodes(runstate &rs, int ch) {
  workspace &ws = *rs.ws;
  buildfine(ws);
  buildcodes(rs, ch, ws.finepitch, ws.codes.data);
  rs.soundplanes = false;  // the first plane is this channel's now
}

}  // namespace ymscore
