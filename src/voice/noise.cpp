// The sound rules for the drums: a hit on channel 10 while a channel plays
// noise, keyed by the noise's pitch.
//
// A channel plays noise when its noise is on in the mixer (bit 3 + c clear)
// and its level as heard is not 0 (src/voice/heard.cpp: in envelope mode
// the envelope's, 0 while the voice plays a sample). Its hit starts when it
// starts to play noise, on the key of the noise period of that frame (the
// chip reads its low five bits): 0 to 5 a closed hi-hat, 6 to 15 a snare,
// 16 to 31 a bass drum. The hit lasts until the channel stops playing noise.
// Hits of one key from several channels are one note, from the first start
// to the last end: a hit that starts in the frame where another of its key
// ends continues it too, as the chip's one noise generator does. The note's
// velocity is that of the highest level its channels reach during it.
//
// Size: every note costs a note-on and a note-off of three bytes each after
// a one-byte delta, in different frames, and a frame strikes at most one
// key (its channels that start share the frame's noise period): six bytes a
// frame at most over the whole track, the longer deltas being paid for by
// the frames without events before them, plus the status and the end.
//
// The sample drums' hits (src/voice/heard.cpp) go in among them, on keys
// of their own, six bytes a hit.
#include "soundevents.h"

namespace ymscore {

using namespace soundrules;

namespace {

constexpr unsigned char drumkeys[3] = {42, 38, 36};  // closed hi-hat, snare, bass drum

inline int kindof(unsigned char noise) {
  const int period = noise & 0x1F;
  return period < 6 ? 0 : period < 16 ? 1 : 2;
}

// The registers the drums read.
struct noise {
  const unsigned char *period, *mixer, *level[3];
};

// The channels playing noise in each frame, bit c for channel c. Built in
// one pass without branches, which the compiler turns into vector code, so
// that a frame where nothing starts or stops costs one comparison. After
// the last frame a value no frame has (they are below 8), so that the
// search for the next change stops there. players has room for n + 1.
void buildplayers(const noise &z, int32_t n, unsigned char *players) {
  for (int32_t i = 0; i < n; ++i) {
    const unsigned on = unsigned((z.level[0][i] & 0x0F) != 0) | unsigned((z.level[1][i] & 0x0F) != 0) << 1 |
                        unsigned((z.level[2][i] & 0x0F) != 0) << 2;
    players[i] = static_cast<unsigned char>(~(unsigned(z.mixer[i]) >> 3) & on);
  }
  players[n] = 0xFF;
}

// Which kind of hit each channel holds, and how many channels hold each.
struct hits {
  int held[3] = {-1, -1, -1};
  int count[3] = {0, 0, 0};
};

// The hits of frame i with the channels on playing noise: those that start
// take the frame's kind, then those that stopped let go. Sets the kind
// struck (-1 for none) and the kinds released (bit k for kind k).
inline void step(hits &h, unsigned on, int kind, int *struck, unsigned *released) {
  *struck = -1;
  *released = 0;
  for (int c = 0; c < 3; ++c)
    if ((on >> c & 1) != 0 && h.held[c] < 0) {
      h.held[c] = kind;
      if (h.count[kind]++ == 0) *struck = kind;
    }
  for (int c = 0; c < 3; ++c)
    if ((on >> c & 1) == 0 && h.held[c] >= 0) {
      if (--h.count[h.held[c]] == 0) *released |= 1u << h.held[c];
      h.held[c] = -1;
    }
}

// The highest level of the channels holding kind in frame i.
inline int peakof(const noise &z, const hits &h, int kind, int32_t i, int peak) {
  for (int c = 0; c < 3; ++c)
    if (h.held[c] == kind) {
      const int level = z.level[c][i] & 0x0F;
      if (level > peak) peak = level;
    }
  return peak;
}

// The peak level of the note of kind struck in frame i, h being the hits
// after that frame: the frames that follow are played on a copy up to the
// note's end. A frame with the players of the one before changes no hit.
int notepeak(const noise &z, const unsigned char *players, hits h, int kind, int32_t i, int32_t n) {
  int peak = peakof(z, h, kind, i, 0);
  for (int32_t j = i + 1; j < n; ++j) {
    if (players[j] != players[j - 1]) {
      int struck;
      unsigned released;
      step(h, players[j], kindof(z.period[j]), &struck, &released);
      if (h.count[kind] == 0) break;
    }
    peak = peakof(z, h, kind, j, peak);
  }
  return peak;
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
    const int32_t n = rs.n;
    const noise z = {rs.reg[6], rs.reg[7], {rs.heard[0], rs.heard[1], rs.heard[2]}};
    // The sample drums' events, written before the noise's of their frame.
    const uint32_t *sample = rs.ws->samplenotes.data, *const lastsample = sample + rs.hitevents;
    auto samplesto = [&](int32_t frame) {
      for (; sample < lastsample && int32_t(*sample >> 8) <= frame; ++sample) {
        room(w, 8);
        event(w, int32_t(*sample >> 8), 0x99, int(*sample & 0x7F), (*sample & 0x80) != 0 ? 127 : 0);
      }
    };
    unsigned char *const players = rs.ws->players.data;  // room for n + 1 made by the conversion
    buildplayers(z, n, players);
    hits h;
    unsigned held = 0;  // the channels that hold a hit: those that played noise in the frame before
    for (int32_t i = 0;; ++i) {
      while (players[i] == held) ++i;  // nothing starts or stops
      samplesto(i < n ? i : n);
      if (i >= n) break;
      const unsigned on = players[i];
      int struck;
      unsigned released;
      step(h, on, kindof(z.period[i]), &struck, &released);
      room(w, 32);  // four events at most: three kinds released, one struck
      for (int k = 0; k < 3; ++k)
        if ((released >> k & 1) != 0) event(w, i, 0x99, drumkeys[k], 0);
      if (struck >= 0) {
        event(w, i, 0x99, drumkeys[struck], loudness[notepeak(z, players, h, struck, i, n)]);
      }
      held = on;
    }
    // What still sounds ends with the dump.
    room(w, 32);
    for (int k = 0; k < 3; ++k)
      if (h.count[k] != 0) event(w, n, 0x99, drumkeys[k], 0);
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

}  // namespace ymscore
