// The sound rules for the drums: a hit on channel 10 wherever the chip
// strikes its noise, as the drum it sounds like.
//
// A channel plays noise when its noise is on in the mixer (bit 3 + c clear)
// and its level as heard is not 0 (src/voice/heard.cpp: in envelope mode
// the envelope's, 0 while the voice plays a sample). The chip has one
// noise generator: what its channels play at once is one sound, their
// amplitudes added, and it is one drum at a time. It strikes
//   - where noise starts after a frame without it;
//   - where its loudness rises by 3 levels or more (9 dB) from the frame
//     before, or from below level 8 to 15: a level that decays or wobbles
//     by a step goes on as it was;
//   - where r13 is written (the envelope restarts) while a channel plays
//     noise through the envelope, unless that envelope buzzes;
//   - where the noise period (its five bits, 0 counting as 1) jumps from 1
//     or 2, held two frames, to 8 times as long or more: noise that short
//     sounds mostly above hearing, so the jump is a burst; smaller steps,
//     every fall of the period and periods that alternate frame by frame
//     (vibrato, sweeps, a rattle) go on as they were.
// A strike less than 30 ms after the one before, within noise that goes
// on, is its attack, not a hit of its own. A hit lasts until the next
// strike or the end of the noise. Its velocity is that of the highest
// level it reaches. Its key, from the hit's first frames: noise that
// repeats at 16 kHz or more (clock / (16 period): the periods 1 to 7 at
// 2 MHz) is bright, a closed hi-hat (42), or an open one (46) when its
// level, from its attack on, stays within 4 of its peak for 0.12 s, or a
// crash cymbal (49) when it comes after 0.1 s without noise, at level 14
// or more, and holds so for 0.4 s; darker noise is a snare (38), or a bass
// drum (36) where a chip's kick is made: a channel of the hit plays its
// tone too and sweeps it down at once (its period longer in the next frame
// and by a quarter within two), or the noise is dark (below 7.8 kHz) and
// falls (its period grows by 2 or more over the first three frames without
// shrinking).
//
// Size: a frame strikes one key at most (two strikes are two frames apart
// at least), and each note costs a note-on and a note-off of three bytes
// each after a one-byte delta: six bytes a frame at most over the whole
// track, the longer deltas being paid for by the frames without events
// before them, plus the status and the end.
//
// The sample drums' hits (src/voice/heard.cpp) go in among them, on keys
// of their own, six bytes a hit.
#include <algorithm>

#include "soundevents.h"

namespace ymscore {

using namespace soundrules;

namespace {

constexpr unsigned char bassdrumkey = 36, snarekey = 38, closedkey = 42, openkey = 46, crashkey = 49;

// The registers the drums read.
struct noise {
  const unsigned char *period, *mixer, *shape, *level[3], *mode[3], *tone[6];
  uint32_t clock, rate;
};

// What each frame does, in code: 0 no noise, 1 the noise goes on, 2 it
// strikes; in top the highest level of the channels playing noise; and in
// loud how loud they are together, in half levels (bits 0 to 5; above
// them, bit 6 where some channel plays noise, bit 7 where the envelope
// restarts under it). Channels playing one noise add up: two at one level
// are 6 dB (two levels) louder than one, two a level apart 1.5 levels
// louder than the louder, and so on down to nothing at four levels apart.
constexpr unsigned char quiet = 0, goeson = 1, strikes = 2;

// Built in two passes without branches, which the compiler turns into
// vector code, so that a frame where nothing is struck or ends costs one
// comparison. After the last frame a code no frame has, so that the search
// for the next change stops there. Each plane has room for n + 1.
void buildcodes(const noise &z, int32_t n, unsigned char *__restrict code, unsigned char *__restrict loud,
                unsigned char *__restrict top) {
  const unsigned char *__restrict mixer = z.mixer, *__restrict shape = z.shape;
  const unsigned char *__restrict l0 = z.level[0], *__restrict l1 = z.level[1], *__restrict l2 = z.level[2];
  const unsigned char *__restrict m0 = z.mode[0], *__restrict m1 = z.mode[1], *__restrict m2 = z.mode[2];
  // In bytes, and without shifts (there are none of bytes in vector code):
  // masks of all ones for what holds.
  using u8 = unsigned char;
  for (int32_t i = 0; i < n; ++i) {
    const u8 m = mixer[i];
    const u8 a0 = u8(l0[i] & 15), a1 = u8(l1[i] & 15), a2 = u8(l2[i] & 15);
    const u8 on0 = u8(-u8(((m & 0x08) == 0) & (a0 != 0))), on1 = u8(-u8(((m & 0x10) == 0) & (a1 != 0))),
             on2 = u8(-u8(((m & 0x20) == 0) & (a2 != 0)));
    const u8 b0 = u8(a0 & on0), b1 = u8(a1 & on1), b2 = u8(a2 & on2);
    u8 high = b0 > b1 ? b0 : b1;
    high = high > b2 ? high : b2;
    // What each channel adds to the loudest, in half levels: 4 at the same
    // level, one less for each level below it (the loudest's own 4 taken
    // back).
    const u8 d0 = u8(high - b0), d1 = u8(high - b1), d2 = u8(high - b2);
    const u8 e0 = u8((d0 < 4 ? u8(4 - d0) : u8(0)) & on0), e1 = u8((d1 < 4 ? u8(4 - d1) : u8(0)) & on1),
             e2 = u8((d2 < 4 ? u8(4 - d2) : u8(0)) & on2);
    const u8 any = u8(on0 | on1 | on2);
    // Through the envelope, not buzzing: r13 restarts what is heard.
    const u8 through = u8(u8(on0 & m0[i] & ~l0[i]) | u8(on1 & m1[i] & ~l1[i]) | u8(on2 & m2[i] & ~l2[i]));
    const u8 restart = u8(-u8(((through & 0x10) != 0) & (shape[i] != 0xFF)));
    loud[i] = u8(u8(high + high + e0 + e1 + e2 - u8(any & 4)) | u8(any & 0x40) | u8(restart & 0x80));
    top[i] = high;
  }
  // Against the frames before: the starts, the rises and the jumps.
  const unsigned char *__restrict period = z.period, *__restrict heard = loud;
  auto codeat = [&](int32_t i, u8 before, u8 q, u8 r) {
    const u8 now = heard[i], sum = u8(now & 63), last = u8(before & 63);
    u8 p = u8(period[i] & 31);
    p = u8(p + (p == 0));
    q = u8(q + (q == 0));
    r = u8(r + (r == 0));
    const u8 rise = u8((sum >= last + 6) | ((last < 16) & (sum >= 30)));
    const u8 jump = u8((q <= 2) & (r <= 2) & (p >= 8 * q));
    const u8 strike = u8(((before & 0x40) == 0) | rise | jump | ((now & 0x80) != 0));
    return u8(u8(-u8((now & 0x40) != 0)) & u8(1 + strike));
  };
  if (n > 0) code[0] = codeat(0, 0, 1, 1);
  if (n > 1) code[1] = codeat(1, heard[0], u8(period[0] & 31), u8(period[0] & 31));
  for (int32_t i = 2; i < n; ++i) code[i] = codeat(i, heard[i - 1], u8(period[i - 1] & 31), u8(period[i - 2] & 31));
  code[n] = 0xFF;
  loud[n] = top[n] = 0;
}

inline unsigned periodat(const noise &z, int32_t i) {
  const unsigned p = z.period[i] & 31u;
  return p == 0 ? 1 : p;
}

inline unsigned toneat(const noise &z, int c, int32_t i) {
  return unsigned(z.tone[2 * c + 1][i] & 0x0F) << 8 | z.tone[2 * c][i];
}

inline bool playsnoise(const noise &z, int c, int32_t i) {
  return (z.mixer[i] >> (3 + c) & 1) == 0 && (z.level[c][i] & 15) != 0;
}

inline bool playstone(const noise &z, int c, int32_t i) {
  return (z.mixer[i] >> c & 1) == 0 && (z.level[c][i] & 15) != 0 && toneat(z, c, i) != 0;
}

// A chip's kick: a channel of the hit sweeps its tone down at once, or the
// dark noise falls.
bool kickat(const noise &z, const unsigned char *code, int32_t i, int32_t n) {
  for (int c = 0; c < 3; ++c) {
    if (!playsnoise(z, c, i) || !playstone(z, c, i) || i + 1 >= n || !playstone(z, c, i + 1)) continue;
    const unsigned t0 = toneat(z, c, i), t1 = toneat(z, c, i + 1);
    if (t1 <= t0) continue;
    if (4 * t1 >= 5 * t0) return true;
    if (i + 2 < n && playstone(z, c, i + 2)) {
      const unsigned t2 = toneat(z, c, i + 2);
      if (t2 >= t1 && 4 * t2 >= 5 * t0) return true;
    }
  }
  const unsigned p0 = periodat(z, i);  // dark: clock / (16 period) at most 7,812.5 Hz
  if (uint64_t(z.clock) > uint64_t(125000) * p0 || code[i + 1] != goeson) return false;
  const unsigned p1 = periodat(z, i + 1);
  if (p1 < p0) return false;
  if (code[i + 2] != goeson) return p1 >= p0 + 2;
  const unsigned p2 = periodat(z, i + 2);
  return p2 >= p1 && p2 >= p0 + 2;
}

struct hit {
  int key;
  int peak;
};

// The hit struck in frame i, silent the frames without noise before it.
hit hitat(const noise &z, const unsigned char *code, const unsigned char *top, int32_t i, int32_t n, int32_t gap,
          int32_t silent) {
  int peak = top[i];
  int32_t end = i + 1;
  for (; code[end] == goeson || (code[end] == strikes && end - i < gap); ++end)
    if (top[end] > peak) peak = top[end];
  // Darker than 16 kHz: clock / (16 period) below 16,000.
  if (uint64_t(z.clock) < uint64_t(256000) * periodat(z, i)) return {kickat(z, code, i, n) ? bassdrumkey : snarekey, peak};
  // Bright: how long it holds near its peak.
  const double rate = z.rate == 0 ? 50.0 : double(z.rate);
  const int32_t open = int32_t(0.12 * rate + 0.5), crash = int32_t(0.4 * rate + 0.5);
  int32_t from = i, held = 0;
  while (from < end && top[from] + 4 < peak) ++from;  // its attack
  while (from + held < end && top[from + held] + 4 >= peak && held < crash) ++held;
  if (held >= crash && peak >= 14 && silent >= int32_t(0.1 * rate + 0.5)) return {crashkey, peak};
  return {held >= open && held > 1 ? openkey : closedkey, peak};
}

// The noise's hits in frame order: strike(frame, key, velocity) for each
// note-on and note-off (velocity 0), and samplesto(frame) before the events
// of each frame where something happens, and once with n at the end.
template <class Event, class Samples>
void noisehits(const runstate &rs, Event &&strike, Samples &&samplesto) {
  const int32_t n = rs.n;
  const noise z = {rs.reg[6],
                   rs.reg[7],
                   rs.reg[13],
                   {rs.heard[0], rs.heard[1], rs.heard[2]},
                   {rs.reg[8], rs.reg[9], rs.reg[10]},
                   {rs.reg[0], rs.reg[1], rs.reg[2], rs.reg[3], rs.reg[4], rs.reg[5]},
                   rs.clock == 0 ? 2000000 : rs.clock,
                   rs.rate};
  unsigned char *const code = rs.ws->players.data;  // room for 3 (n + 1) made by the conversion
  unsigned char *const loud = code + n + 1, *const top = loud + n + 1;
  buildcodes(z, n, code, loud, top);
  int key = -1;
  int32_t endedat = -0x40000000;  // the frame the last hit ended: long before the dump
  int32_t struckat = 0;
  // Strikes closer than 30 ms to the one before, within noise that goes on,
  // are its attack: a frame at 50 or 60 Hz, two at 100 Hz.
  const int32_t gap = std::max<int32_t>(2, int32_t(0.03 * (z.rate == 0 ? 50 : z.rate) + 0.5));
  unsigned held = quiet;
  for (int32_t i = 0;; ++i) {
    while (code[i] == held) ++i;  // nothing is struck or ends
    if (code[i] == strikes && held == goeson && i - struckat < gap) continue;
    samplesto(i < n ? i : n);
    if (i >= n) break;
    if (key >= 0) strike(i, key, 0);
    if (code[i] == quiet) {
      key = -1;
      endedat = i;
      held = quiet;
      continue;
    }
    const hit h = hitat(z, code, top, i, n, gap, key >= 0 ? 0 : i - endedat);
    key = h.key;
    struckat = i;
    strike(i, key, int(loudness[h.peak]));
    held = goeson;
  }
  if (key >= 0) strike(n, key, 0);  // what still sounds ends with the dump
}

}  // namespace

bool noisetrack(runstate &rs, bool enabled, bool onrows, buffer<scorenote> *into, std::size_t *kept) {
  writer w = startwriter(rs, 0);
  // On the rows, the hits are gathered as notes and written by the score
  // rules' writer: a hit a frame at most.
  scorenote *notes = nullptr;
  std::size_t count = 0;
  int32_t open[128] = {};  // by key: the frame a hit started
  int16_t loud[128] = {};
  // Without the memory, the hits stay where they are. A noise hit a frame
  // at most, and the sample drums' hits.
  const std::size_t most = std::size_t(rs.n) + 1 + std::size_t(rs.hits);
  buffer<scorenote> &gather = into != nullptr ? *into : rs.ws->scorenotes;
  if (into != nullptr) *kept = 0;
  if (onrows && enabled && gather.reserve(most) && rs.ws->scoreevents.reserve(2 * most + 1))
    notes = gather.data;
  else if (into != nullptr)
    return !(onrows && enabled);
  onrows = notes != nullptr;
  auto event = [&](writer &w, int32_t frame, unsigned char status, int key, int velocity) {
    if (!onrows) {
      soundrules::event(w, frame, status, key, velocity);
      return;
    }
    const int k = key & 0x7F;
    if (velocity > 0) {
      open[k] = frame;
      loud[k] = int16_t(velocity);
    } else {
      const int32_t from = rowat(rs, open[k]);
      int32_t to = rowat(rs, frame);
      if (to <= from) to = rowafter(rs, from);
      if (to > from) notes[count++] = scorenote{from, to, int16_t(key), loud[k]};
    }
  };
  if (enabled) {
    // The sample drums' events, written before the noise's of their frame.
    const uint32_t *sample = rs.ws->samplenotes.data, *const lastsample = sample + rs.hitevents;
    auto samplesto = [&](int32_t frame) {
      for (; sample < lastsample && int32_t(*sample >> 8) <= frame; ++sample) {
        room(w, 8);
        event(w, int32_t(*sample >> 8), 0x99, int(*sample & 0x7F), (*sample & 0x80) != 0 ? 127 : 0);
      }
    };
    noisehits(
        rs,
        [&](int32_t frame, int key, int velocity) {
          room(w, 8);
          event(w, frame, 0x99, key, velocity);
        },
        samplesto);
  }
  if (onrows) {
    count = keepnotes(notes, count);
    if (into != nullptr) {
      *kept = count;
      return true;
    }
    int32_t struck = 0;
    if (writenotes(rs, 0x99, notes, count, &struck)) return true;  // the room is made: it does not fail
  }
  finish(w);
  return true;
}

void countdrums(const runstate &rs, int32_t counts[drumkinds]) {
  for (int k = 0; k < drumkinds; ++k) counts[k] = 0;
  auto kindof = [](int key) {
    switch (key) {
      case 35: case bassdrumkey: return 0;
      case 40: case snarekey: return 1;
      case 44: case closedkey: return 2;
      case openkey: return 3;
      default: return 4;  // the crash cymbals, 49 and 57
    }
  };
  noisehits(
      rs,
      [&](int32_t, int key, int velocity) {
        if (velocity > 0) ++counts[kindof(key)];
      },
      [](int32_t) {});
  // The sample drums' notes: struck twice in one frame, a key is one note.
  const uint32_t *e = rs.ws->samplenotes.data;
  for (int32_t k = 0; k < rs.hitevents; ++k)
    if ((e[k] & 0x80) != 0) ++counts[kindof(int(e[k] & 0x7F))];
}

}  // namespace ymscore
