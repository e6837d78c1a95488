// What each channel is heard at, frame by frame, before the sound rules
// write its notes: the envelope and the samples change what the level
// registers say.
//
// A channel in envelope mode sounds at the envelope's level in the frame
// (src/voice/envelope.cpp): the level it passes through, 0 once a one-shot
// has ended, or buzzlevel where it repeats at 30 Hz or more, which also
// marks the frame (bit 4) so that the sound rules can give a channel
// whose tone is off the envelope's pitch. A voice playing a sample sounds
// neither its tone nor its noise: the player forces both off.
//
// A sample drum: a digidrum started on a voice (YM5, YM6) lasts its
// length at its rate, rounded to whole frames (one at least), or up to the
// next sample on that voice; the old drum
// format's built-in samples (bit 7 of r10, the number below it, on voice
// C) are not in the file, so their hits last a tenth of a second or up to
// the next, and silence voice C only in the frame they start, as the
// player's mixer does. Each sample's key is chosen once, from its sound at
// the rate of its first hit (src/voice/drumkind.cpp); a built-in's from
// its number.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core.h"
#include "drumkind.h"
#include "envelope.h"
#include "vectors.h"

namespace ymscore {

namespace {

// The keys of the sample drums: bass drum, snare, hi-hat, cymbal. Apart
// from the noise's keys (36, 38, 42, 46, 49), so that the two kinds of hit
// never share a note.
constexpr int samplekeys[4] = {35, 40, 44, 57};

int keyofkind(int key) {
  switch (key) {
    case bassdrum: return samplekeys[0];
    case snare: return samplekeys[1];
    case closedhihat: return samplekeys[2];
    case crashcymbal: return samplekeys[3];
  }
  return 0;
}

// The context's memo of sample keys, made and cleared at the first sample
// it meets; null where its memory can't be had: each key is then found
// afresh, the same.
samplememo *keptkeys(workspace &ws) {
  if (ws.keymemo.cap == 0) {
    if (!ws.keymemo.reserve(1)) return nullptr;
    ws.keymemo.data->clear();
  }
  return ws.keymemo.data;
}

// The hits of the dump's digidrums over the frames played: the dump's
// starts in the first pass, those from the loop frame on in each pass
// after it. Four values a hit into out: frame, voice, key, frames it lasts.
int32_t digidrumhits(const runstate &rs, int32_t *out) {
  workspace &ws = *rs.ws;
  const double rate = rs.rate == 0 ? 50.0 : double(rs.rate);
  int key[32];
  for (int &k : key) k = -1;
  const int32_t again = rs.frames - rs.loop;
  int32_t count = 0;
  for (int32_t pass = 0, shift = 0; shift < rs.n; ++pass, shift = rs.frames + (pass - 1) * again - rs.loop) {
    for (int32_t k = 0; k < rs.starts; ++k) {
      const samplestart &s = ws.starts.data[k];
      if (pass > 0 && s.frame < rs.loop) continue;
      const int32_t frame = s.frame + shift;
      if (frame >= rs.n) break;
      const samplespan &span = ws.spans.data[s.sample];
      if (key[s.sample] < 0)
        key[s.sample] =
            keyofkind(samplekey(rs.image + span.offset, int32_t(span.length), rs.fourbit, s.rate, keptkeys(ws)));
      // The frames it sounds in most of; a frame at least.
      if (key[s.sample] == 0 || span.length == 0) continue;
      const double frames = std::max(1.0, std::floor(double(span.length) * rate / s.rate + 0.5));
      int32_t *h = out + 4 * count++;
      h[0] = frame;
      h[1] = s.voice;
      h[2] = key[s.sample];
      h[3] = frames < rs.n ? int32_t(frames) : rs.n;
    }
    if (again <= 0) break;
  }
  return count;
}

// The old format's drums over the frames played: the planes are looped
// already.
int32_t builtinhits(const runstate &rs, int32_t *out) {
  const double rate = rs.rate == 0 ? 50.0 : double(rs.rate);
  const int32_t frames = std::max<int32_t>(1, int32_t(std::lround(rate / 10)));
  int32_t count = 0;
  for (int32_t i = 0; i < rs.n; ++i)
    if ((rs.reg[10][i] & 0x80) != 0) {
      int32_t *h = out + 4 * count++;
      h[0] = i;
      h[1] = 2;
      h[2] = samplekeys[(rs.reg[10][i] & 0x7F) % 4];
      h[3] = frames;
    }
  return count;
}

// Each hit's end: its length, cut by the next hit on its voice and by the
// end of the dump. Of two hits on one voice in one frame the later is the
// one heard: the earlier is dropped.
int32_t endhits(int32_t *h, int32_t count, int32_t n) {
  int32_t next[3] = {n, n, n};
  for (int32_t k = count - 1; k >= 0; --k) {
    int32_t *x = h + 4 * k;
    const int v = x[1];
    if (next[v] == x[0]) {
      x[1] = -1;
      continue;
    }
    x[3] = std::min(std::min(x[0] + x[3], next[v]), n);
    next[v] = x[0];
  }
  int32_t kept = 0;
  for (int32_t k = 0; k < count; ++k)
    if (h[4 * k + 1] >= 0) std::memmove(h + 4 * kept++, h + 4 * k, 4 * sizeof(int32_t));
  return kept;
}

// The hits' note events in frame order. A key struck while it sounds is
// struck again (released and struck in that frame) and sounds to the later
// of the two ends; struck twice in one frame it is one note.
int32_t hitevents(const int32_t *h, int32_t count, uint32_t *out) {
  int32_t until[4] = {-1, -1, -1, -1}, from[4] = {-1, -1, -1, -1};
  int32_t events = 0;
  auto release = [&](int32_t frame) {  // the keys that end by frame, in the order they end
    for (;;) {
      int first = -1;
      for (int k = 0; k < 4; ++k)
        if (until[k] >= 0 && until[k] <= frame && (first < 0 || until[k] < until[first])) first = k;
      if (first < 0) return;
      out[events++] = uint32_t(until[first]) << 8 | uint32_t(samplekeys[first]);
      until[first] = -1;
    }
  };
  for (int32_t k = 0; k < count; ++k) {
    const int32_t *x = h + 4 * k;
    release(x[0]);
    const int key = int(std::find(samplekeys, samplekeys + 4, x[2]) - samplekeys);
    if (until[key] >= 0) {
      if (from[key] != x[0]) {
        out[events++] = uint32_t(x[0]) << 8 | uint32_t(x[2]);
        out[events++] = uint32_t(x[0]) << 8 | 0x80 | uint32_t(x[2]);
        from[key] = x[0];
      }
      until[key] = std::max(until[key], x[3]);
    } else {
      out[events++] = uint32_t(x[0]) << 8 | 0x80 | uint32_t(x[2]);
      from[key] = x[0];
      until[key] = x[3];
    }
  }
  release(0x7FFFFFFF);
  return events;
}

// The loops over the frames, apart so that their planes are restrict
// parameters, made twice on x86-64 for AVX2 (src/core/vectors.h).
// Bit 4 where any of the three level planes is in envelope mode.
[[gnu::always_inline]] inline unsigned char anyenvelopeloop(const unsigned char *__restrict a,
                                                            const unsigned char *__restrict b,
                                                            const unsigned char *__restrict c, int32_t n) {
  unsigned char any = 0;
  for (int32_t i = 0; i < n; ++i) any |= (a[i] | b[i] | c[i]) & 0x10;
  return any;
}

// A channel's level as heard: 0 to 15, bit 4 where its envelope buzzes.
// Branch-free.
[[gnu::always_inline]] inline void heardloop(const unsigned char *__restrict level, const unsigned char *__restrict env,
                                             const unsigned char *__restrict busy, unsigned char *__restrict out,
                                             unsigned char bit, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const unsigned char a = level[i] & 0x1F;
    const unsigned char follows = static_cast<unsigned char>(-(a >> 4));  // all ones in envelope mode
    const unsigned char silent = static_cast<unsigned char>(-((busy[i] & bit) != 0));
    out[i] = static_cast<unsigned char>(((env[i] & 0x1F & follows) | (a & ~follows)) & ~silent);
  }
}

[[gnu::noinline]] unsigned char anyenvelopeplain(const unsigned char *a, const unsigned char *b,
                                                 const unsigned char *c, int32_t n) {
  return anyenvelopeloop(a, b, c, n);
}
[[gnu::noinline]] void heardplain(const unsigned char *level, const unsigned char *env, const unsigned char *busy,
                                  unsigned char *out, unsigned char bit, int32_t n) {
  heardloop(level, env, busy, out, bit, n);
}
#ifdef YMSCORE_AVX2
[[gnu::noinline, YMSCORE_TARGET_AVX2]] unsigned char anyenvelopeavx2(const unsigned char *a, const unsigned char *b,
                                                                     const unsigned char *c, int32_t n) {
  return anyenvelopeloop(a, b, c, n);
}
[[gnu::noinline, YMSCORE_TARGET_AVX2]] void heardavx2(const unsigned char *level, const unsigned char *env,
                                                      const unsigned char *busy, unsigned char *out,
                                                      unsigned char bit, int32_t n) {
  heardloop(level, env, busy, out, bit, n);
}
#endif

unsigned char anyenvelope(const unsigned char *a, const unsigned char *b, const unsigned char *c, int32_t n) {
#ifdef YMSCORE_AVX2
  if (hasavx2()) return anyenvelopeavx2(a, b, c, n);
#endif
  return anyenvelopeplain(a, b, c, n);
}

void heardlevels(const unsigned char *level, const unsigned char *env, const unsigned char *busy, unsigned char *out,
                 unsigned char bit, int32_t n) {
#ifdef YMSCORE_AVX2
  if (hasavx2()) return heardavx2(level, env, busy, out, bit, n);
#endif
  heardplain(level, env, busy, out, bit, n);
}

}  // namespace

bool hear(runstate &rs, bool shares) {
  workspace &ws = *rs.ws;
  const int32_t n = rs.n;
  rs.hits = rs.hitevents = 0;
  rs.envelopeshare = rs.buzzershare = rs.sampleshare = 0;
  // Whether some channel listens to the envelope, and how many sample
  // hits there can be: where neither, the level registers are heard as
  // they stand.
  const unsigned char any = anyenvelope(rs.reg[8], rs.reg[9], rs.reg[10], n);
  const bool builtin = rs.format == ymformat::ym2;
  const int32_t passes = rs.frames - rs.loop > 0 ? (n - rs.frames) / (rs.frames - rs.loop) + 1 : 1;
  int64_t most = int64_t(rs.starts) * passes;
  if (builtin) {
    most = 0;
    for (int32_t i = 0; i < n; ++i) most += rs.reg[10][i] >> 7;
  }
  rs.buzzes = any != 0;
  if (any == 0 && most == 0) {
    for (int c = 0; c < 3; ++c) rs.heard[c] = rs.reg[8 + c];
    return true;
  }

  const std::size_t size = std::size_t(n) + 1;
  if (!ws.levels.reserve(3 * size) || !ws.envstate.reserve(size) || !ws.envtone.reserve(size) ||
      !ws.sampling.reserve(size))
    return false;
  unsigned char *const envstate = ws.envstate.data, *const sampling = ws.sampling.data;
  uint16_t *const envtone = ws.envtone.data;

  // The envelope, in the frames where some channel listens to it.
  if (any != 0) {
    const unsigned char *__restrict a = rs.reg[8], *__restrict b = rs.reg[9], *__restrict c = rs.reg[10];
    unsigned char *__restrict wanted = envstate;
    for (int32_t i = 0; i < n; ++i) wanted[i] = (a[i] | b[i] | c[i]) & 0x10;
    envelopeframes(rs.reg[11], rs.reg[12], rs.reg[13], n, rs.clock, rs.rate, builtin, envstate, envtone);
  }

  // The sample drums.
  std::memset(sampling, 0, std::size_t(n));
  if (most > 0) {
    if (!ws.hitlist.reserve(4 * std::size_t(most)) || !ws.samplenotes.reserve(2 * std::size_t(most))) return false;
    int32_t *const h = ws.hitlist.data;
    const int32_t count = endhits(h, builtin ? builtinhits(rs, h) : digidrumhits(rs, h), n);
    // A digidrum silences its voice to its end; a built-in sample only in
    // the frame it starts.
    for (int32_t k = 0; k < count; ++k) {
      const int32_t *x = h + 4 * k;
      for (int32_t i = x[0], to = builtin ? x[0] + 1 : x[3]; i < to; ++i)
        sampling[i] |= static_cast<unsigned char>(1u << x[1]);
    }
    rs.hits = count;
    rs.hitevents = hitevents(h, count, ws.samplenotes.data);
  }

  // Each channel's level as heard: 0 to 15, bit 4 where its envelope
  // buzzes.
  for (int c = 0; c < 3; ++c) {
    unsigned char *const out = ws.levels.data + std::size_t(c) * size;
    // Without the envelope anywhere its loudness is never taken: the
    // levels stand in for it.
    heardlevels(rs.reg[8 + c], any != 0 ? envstate : rs.reg[8 + c], sampling, out, static_cast<unsigned char>(1u << c),
                n);
    out[n] = 0;
    rs.heard[c] = out;
  }

  if (!shares) return true;
  // The shares of the dump's own frames.
  int32_t enveloped = 0, buzzing = 0, sampled = 0;
  const int32_t frames = std::min(rs.frames, n);
  for (int32_t i = 0; i < frames; ++i) {
    bool e = false, b = false;
    for (int c = 0; c < 3; ++c) {
      if ((rs.reg[8 + c][i] & 0x10) == 0 || (sampling[i] >> c & 1) != 0) continue;
      const bool tone = (rs.reg[7][i] >> c & 1) == 0;
      e |= tone;
      b |= !tone && (envstate[i] & envbuzz) != 0;
    }
    enveloped += e;
    buzzing += b;
    sampled += sampling[i] != 0;
  }
  rs.envelopeshare = frames > 0 ? double(enveloped) / frames : 0;
  rs.buzzershare = frames > 0 ? double(buzzing) / frames : 0;
  rs.sampleshare = frames > 0 ? double(sampled) / frames : 0;
  return true;
}

}  // namespace ymscore
