// ymmeasure: how much a MIDI file made from a YM dump sounds like the dump.
//
//   ymmeasure FILE.ym FILE.mid     the likeness of the two, 0 to 1
//   ymmeasure --ceiling FILE.ym OUT.mid
//                                  writes the best MIDI file of the dump's
//                                  tones: a note for each frame's nearest key,
//                                  the exact pitch as bend, the level as
//                                  expression (its score is the ceiling)
//   ymmeasure --selftest           checks the measure on made-up cases
//
// Both are heard as square waves, and only as far as both can be: the dump
// through a model of the chip's three tone channels (chipmodel.cpp: a
// channel sounds while its tone is on in the mixer, its level is above 0 or
// its envelope sounds, and its period is above 0; clock / (16 period) Hz,
// 3 dB a level below 15); the MIDI file
// through a synthesizer that plays every program as a square wave
// (midisynth.cpp: notes, velocity, CC 7 and CC 11, bend with its RPN 0
// range, the tempo map; drums on channel 10 are not heard, as the chip
// model hears no noise). A MIDI note's amplitude is (velocity / 127)^2 x
// (expression / 127)^2 x (volume / 127)^2, the usual curve of General MIDI
// synthesizers (volume 100 until CC 7 says otherwise), under which the
// chip's 3 dB a level are 3 dB a step of round(127 x 10^(-3 (15 - L) / 40)).
// The MIDI file is sampled at the middle of each of the dump's frames
// (frame i starts at i / rate seconds; loops are not played).
//
// Each frame's sound becomes a spectrum on a log-frequency axis, four bins
// a semitone from key 0 to key 136 (about 20 kHz): every square wave adds
// its odd partials 1, 3, 5, 7 at amplitude 1/k, each heard as a Gaussian of
// 0.5 semitone on the key axis; energies add. Per frame:
//   pitch    = cosine of the two amplitude spectra: 1 for the same tones at
//              the same balance, exp(-d^2) for one tone d semitones off
//              (0.78 a quarter tone, 0.37 a semitone, 0 an octave or a fifth);
//              0 when one of the two is silent
//   loudness = the softer loudness over the louder one, loudness going as
//              energy^0.3 (a 3 dB error keeps 0.81, 10 dB 0.5), once the
//              MIDI's loudness is scaled by the ratio of the two mean
//              loudnesses over the frames where both sound: the playback
//              volume is nobody's choice, the dynamics are
//   likeness = pitch x loudness
// The score is the mean of the frames' likeness weighted by the louder of
// the two loudnesses: loud frames count most, a frame where the MIDI plays
// over the chip's silence counts as 0 at the MIDI's loudness, and frames
// where both are silent don't count. 1 is the same sound. The same measure
// of one chip channel against the MIDI channel of the same number is given
// per channel. The line printed: the score, its pitch and loudness parts
// alone, the score of channels A, B and C (- for one silent on both sides),
// and the frames heard.
//
// The envelope is heard through the measure's own generator
// (chipenvelope.cpp): a channel with its tone on and its envelope bit set
// plays its square at the envelope's root mean square amplitude over the
// frame; with tone and noise off, an envelope repeating at 20 Hz or more is
// heard as its own waveform (a saw or a triangle, with the partials the
// chip's levels give it) at its repeat frequency. In the old drum format a
// drum on channel C silences its tone.
//
// It hears no noise and no timer effects, on either side: it measures how
// well the notes, bends and dynamics follow the tone and envelope
// registers.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "likeness.h"

namespace {

// --- writing MIDI files (the ceiling, and the self-test's cases) ---

void put16(std::vector<unsigned char> &m, unsigned v) {
  m.push_back(static_cast<unsigned char>(v >> 8));
  m.push_back(static_cast<unsigned char>(v));
}

void put32(std::vector<unsigned char> &m, uint32_t v) {
  put16(m, v >> 16);
  put16(m, v & 0xFFFF);
}

void putvlq(std::vector<unsigned char> &m, uint32_t v) {
  unsigned char b[5];
  int n = 0;
  do {
    b[n++] = static_cast<unsigned char>(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) m.push_back(b[--n] | 0x80);
  m.push_back(b[0]);
}

struct trackwriter {
  std::vector<unsigned char> body;
  uint32_t last = 0;
  void event(uint32_t tick, unsigned char s, unsigned char d1, int d2) {
    putvlq(body, tick - last);
    last = tick;
    body.push_back(s);
    body.push_back(d1);
    if (d2 >= 0) body.push_back(static_cast<unsigned char>(d2));
  }
  void close(uint32_t tick, std::vector<unsigned char> &m) {
    putvlq(body, tick - last);
    body.push_back(0xFF);
    body.push_back(0x2F);
    body.push_back(0);
    m.insert(m.end(), {'M', 'T', 'r', 'k'});
    put32(m, uint32_t(body.size()));
    m.insert(m.end(), body.begin(), body.end());
  }
};

// The dump's tones as MIDI: a tick a frame (as many ticks a quarter note
// as frames a second, a quarter note a second), channel c for chip channel
// c, the nearest key to each frame's pitch (moved by shift semitones) at
// velocity 127, the rest of the pitch as bend (range 2 semitones), the level
// as expression with the same curve. With hold, a note goes on through a
// rest, as a rule that writes notes only on key changes would have it.
bool writemidi(const runstate &rs, double shift, bool hold, std::vector<unsigned char> &m) {
  const double rate = framerate(rs);
  if (rate != std::floor(rate) || rate > 0x7FFF) return false;
  std::vector<tone> tones;
  chiptones(rs, tones);
  m.clear();
  m.insert(m.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4});
  put16(m, unsigned(rate));
  trackwriter tempo;
  tempo.body = {0, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40};  // 1,000,000 us a quarter note
  tempo.close(0, m);
  for (int c = 0; c < 3; ++c) {
    trackwriter w;
    const unsigned char cc = static_cast<unsigned char>(0xB0 + c);
    w.event(0, cc, 101, 0);
    w.event(0, cc, 100, 0);
    w.event(0, cc, 6, 2);
    w.event(0, cc, 38, 0);
    int key = -1, bend = 8192, expression = 127;
    std::size_t at = 0;
    for (int32_t i = 0; i < rs.frames; ++i) {
      const tone *t = nullptr;
      for (; at < tones.size() && tones[at].frame == i; ++at)
        if (tones[at].ch == c) t = &tones[at];
      const double x = t ? t->key + shift : -1;
      const int k = int(std::lround(x));
      if (t == nullptr || k < 0 || k > 127) {
        if (key >= 0 && !hold) {
          w.event(uint32_t(i), static_cast<unsigned char>(0x80 + c), static_cast<unsigned char>(key), 0);
          key = -1;
        }
        continue;
      }
      const int b = std::max(0, std::min(16383, 8192 + int(std::lround((x - k) * 4096))));
      if (b != bend) w.event(uint32_t(i), static_cast<unsigned char>(0xE0 + c), b & 0x7F, b >> 7);
      bend = b;
      const int e = int(std::lround(127 * std::sqrt(t->amp)));
      if (e != expression) w.event(uint32_t(i), cc, 11, e);
      expression = e;
      if (k != key) {
        if (key >= 0) w.event(uint32_t(i), static_cast<unsigned char>(0x80 + c), static_cast<unsigned char>(key), 0);
        w.event(uint32_t(i), static_cast<unsigned char>(0x90 + c), static_cast<unsigned char>(k), 127);
        key = k;
      }
    }
    if (key >= 0) w.event(uint32_t(rs.frames), static_cast<unsigned char>(0x80 + c), static_cast<unsigned char>(key), 0);
    w.close(uint32_t(rs.frames), m);
  }
  return true;
}

// --- the measure of one dump against one MIDI file ---

struct report {
  likeness all, channel[3];
};

bool measure(const runstate &rs, const unsigned char *midi, std::size_t size, report *r, const char **why) {
  std::vector<tone> chip, synth;
  chiptones(rs, chip);
  if (!miditones(midi, size, framerate(rs), rs.frames, synth, why)) return false;
  r->all = compare(chip, 7, synth, 0xFFFF, rs.frames);
  for (int c = 0; c < 3; ++c) r->channel[c] = compare(chip, 1u << c, synth, 1u << c, rs.frames);
  return true;
}

bool readmidi(const char *path, std::vector<unsigned char> &m) {
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  unsigned char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) m.insert(m.end(), chunk, chunk + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The dump of a YM file, read by the converter's own reader into a
// workspace that lives as long as the tool.
bool readym(const char *path, runstate &rs) {
  static workspace ws;
  static std::vector<unsigned char> file;
  if (!readmidi(path, file)) {  // the whole file, whatever it holds
    std::fprintf(stderr, "ymmeasure: %s: cannot read\n", path);
    return false;
  }
  rs = runstate();
  rs.ws = &ws;
  fault f = openimage(rs, file.data(), file.size());
  if (f == fault::none) f = readdump(rs);
  if (f == fault::none) return true;
  std::fprintf(stderr, "ymmeasure: %s: %s\n", path, ymscore_message(ymscore_fault(f)));
  return false;
}

// --- self-test ---

unsigned char testplanes[14][600];

// A made-up dump of 600 frames at 50 Hz: A plays a tune of held notes with
// rests and a falling level, B a vibrato of 0.3 semitone at level 12 and
// the envelope bit, C a slide of four semitones that starts after a rest.
runstate testdump() {
  runstate rs;
  rs.frames = rs.n = 600;
  std::memset(testplanes, 0, sizeof testplanes);
  static const int tune[6] = {284, 253, 225, 213, 190, 169};
  for (int i = 0; i < 600; ++i) {
    const int note = i / 50;
    const int pa = tune[note % 6] * (note % 2 ? 2 : 1);
    const double pb = 568 * std::pow(2.0, 0.3 * std::sin(i * 0.7) / 12);
    const double pc = i < 100 ? 0 : 427 * std::pow(2.0, -4.0 * (i % 200) / 200 / 12);
    const int pp[3] = {pa, int(std::lround(pb)), int(std::lround(pc))};
    for (int c = 0; c < 3; ++c) {
      testplanes[2 * c][i] = static_cast<unsigned char>(pp[c] & 0xFF);
      testplanes[2 * c + 1][i] = static_cast<unsigned char>(pp[c] >> 8);
    }
    testplanes[7][i] = (i % 50) >= 40 ? 0x39 : 0x38;  // A rests in the last fifth of each note
    testplanes[8][i] = static_cast<unsigned char>(15 - (i % 50) / 10);
    testplanes[9][i] = (i / 100) % 2 ? 0x10 : 12;
    testplanes[10][i] = 13;
    testplanes[13][i] = i == 0 ? 13 : 0xFF;  // the envelope rises at once and holds 15
  }
  for (int k = 0; k < 14; ++k) rs.reg[k] = testplanes[k];
  return rs;
}

int selftest() {
  int failed = 0;
  auto check = [&failed](const char *what, double got, double lo, double hi) {
    const bool ok = got >= lo && got <= hi;
    std::printf("%-40s %.4f  %s\n", what, got, ok ? "ok" : "FAILED");
    if (!ok) ++failed;
  };
  runstate rs = testdump();
  std::vector<tone> chip;
  chiptones(rs, chip);
  check("the dump against itself", compare(chip, 7, chip, 7, rs.frames).score, 1, 1);

  std::vector<unsigned char> m;
  report r;
  const char *why = "";
  auto score = [&](double shift, bool hold) {
    writemidi(rs, shift, hold, m);
    if (!measure(rs, m.data(), m.size(), &r, &why)) std::printf("%s\n", why);
    return r.all;
  };
  check("its tones as MIDI with bends", score(0, false).score, 0.995, 1);
  check("  channel B (vibrato) alone", r.channel[1].score, 0.995, 1);
  score(12, false);
  check("channel A an octave up", r.channel[0].score, 0, 0.01);
  score(1, false);
  check("channel A a semitone up: pitch", r.channel[0].pitch, 0.36, 0.38);
  score(0.5, false);
  check("channel A a quarter tone up: pitch", r.channel[0].pitch, 0.77, 0.79);
  check("notes held through A's rests", score(0, true).score, 0.9, 0.99);
  check("  channel A alone", r.channel[0].score, 0.75, 0.9);

  // Softer by a level (3 dB): everywhere is only the volume knob; in the
  // second half only, the dynamics are wrong.
  std::vector<tone> soft = chip;
  for (tone &t : soft) t.amp *= levelamp(14);
  check("every tone a level softer", compare(chip, 7, soft, 7, rs.frames).score, 0.9999, 1);
  soft = chip;
  for (tone &t : soft)
    if (t.frame >= 300) t.amp *= levelamp(14);
  check("the second half a level softer", compare(chip, 7, soft, 7, rs.frames).loudness, 0.88, 0.92);
  std::vector<tone> none;
  check("silence against the dump", compare(chip, 7, none, 0xFFFF, rs.frames).score, 0, 0);

  // MIDI details: running status, a tempo change halfway, bend range 12.
  const unsigned char smf[] = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 10,  // format 0, 10 ticks a quarter note
      'M', 'T', 'r', 'k', 0, 0, 0, 33,
      0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20,                   // 500,000 us: a tick is 50 ms
      0, 0xB0, 101, 0, 0, 100, 0, 0, 6, 12,                 // bend range 12 under running status
      0, 0xE0, 0, 0x60,                                     // bend +6 semitones
      0, 0x90, 60, 127,                                     // frame 0: key 66
      10, 0x80, 60, 0,                                      // ends at 0.5 s: frame 25
      0, 0xFF, 0x2F, 0};
  std::vector<tone> t;
  const bool ok = miditones(smf, sizeof smf, 50, 40, t, &why);
  check("a MIDI note: frames it sounds", ok ? double(t.size()) : -1, 25, 25);
  check("  its key with bend", t.empty() ? 0 : t[0].key, 66, 66);
  const unsigned char bad[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 0};
  check("a file with division 0 is refused", miditones(bad, sizeof bad, 50, 40, t, &why) ? 1 : 0, 0, 0);

  // The envelope. A decay of EP 625 at 2 MHz lasts four frames of four
  // steps: root mean square amplitudes of levels 15 to 12, 11 to 8, ...
  auto small = [](int ep, int shape, unsigned char mixer, unsigned char amplitude) {
    runstate s;
    s.frames = s.n = 8;
    std::memset(testplanes, 0, sizeof testplanes);
    for (int i = 0; i < 8; ++i) {
      testplanes[0][i] = 0x1C;  // period 284
      testplanes[1][i] = 0x01;
      testplanes[7][i] = mixer;
      testplanes[8][i] = amplitude;
      testplanes[11][i] = static_cast<unsigned char>(ep & 0xFF);
      testplanes[12][i] = static_cast<unsigned char>(ep >> 8);
      testplanes[13][i] = i == 0 ? static_cast<unsigned char>(shape) : 0xFF;
    }
    for (int k = 0; k < 14; ++k) s.reg[k] = testplanes[k];
    return s;
  };
  auto rms = [](int top) {
    double e = 0;
    for (int l = top; l > top - 4; --l) e += levelamp(l) * levelamp(l);
    return std::sqrt(e / 4);
  };
  runstate d = small(625, 0, 0x3E, 0x10);
  std::vector<tone> dt;
  chiptones(d, dt);
  check("a decay: frames that sound", double(dt.size()), 4, 4);
  for (int f = 0; f < 4 && f < int(dt.size()); ++f) {
    const double want = rms(15 - 4 * f);
    static const char *const label[4] = {"  frame 0 against levels 15 to 12", "  frame 1 against 11 to 8",
                                         "  frame 2 against 7 to 4", "  frame 3 against 3 to 0"};
    check(label[f], dt[std::size_t(f)].amp / want, 0.999999, 1.000001);
  }
  d.reg[13] = testplanes[12];  // 0x02 in every frame: shape 2 restarted each frame
  dt.clear();
  chiptones(d, dt);
  check("  restarted in every frame", double(dt.size()), 8, 8);
  // A saw of EP 100, tone and noise off: a buzz at 78.125 Hz, its
  // fundamental 6.6 to 7.8 dB below a square at level 15.
  d = small(100, 8, 0x3F, 0x10);
  dt.clear();
  chiptones(d, dt);
  check("a saw buzzer: frames heard", double(dt.size()), 8, 8);
  check("  its key", dt.empty() ? 0 : dt[0].key, 69 + 12 * std::log2(78.125 / 440) - 1e-9,
        69 + 12 * std::log2(78.125 / 440) + 1e-9);
  check("  its fundamental against a square, dB", 20 * std::log10(timbre(1)[0]), -7.8, -6.6);
  std::vector<tone> square = dt;
  for (tone &q : square) q.timbre = 0;
  check("  a square on its key: pitch", compare(dt, 7, square, 7, 8).pitch, 0.8, 0.87);
  d = small(100, 10, 0x3F, 0x10);
  dt.clear();
  chiptones(d, dt);
  check("a triangle buzzer: its key", dt.empty() ? 0 : dt[0].key, 69 + 12 * std::log2(39.0625 / 440) - 1e-9,
        69 + 12 * std::log2(39.0625 / 440) + 1e-9);
  d = small(100, 10, 0x37, 0x10);  // noise on: not heard
  dt.clear();
  chiptones(d, dt);
  check("  with noise: not heard", double(dt.size()), 0, 0);
  d = small(2000, 8, 0x3F, 0x10);  // 3.9 Hz: no pitch
  dt.clear();
  chiptones(d, dt);
  check("a slow saw, tone off: not heard", double(dt.size()), 0, 0);
  // The old drum format: a written r13 plays shape 10 at period r11; bit 7
  // of r10 is a drum on C.
  d = small(0x0764, 0, 0x3F, 0x10);
  d.format = ymformat::ym2;
  dt.clear();
  chiptones(d, dt);
  check("old format: a triangle at period r11", dt.empty() ? 0 : dt[0].key, 69 + 12 * std::log2(39.0625 / 440) - 1e-9,
        69 + 12 * std::log2(39.0625 / 440) + 1e-9);
  for (int i = 0; i < 8; ++i) {
    testplanes[4][i] = 0x1C;
    testplanes[5][i] = 0x01;
    testplanes[7][i] = 0x38;
    testplanes[8][i] = 15;
    testplanes[10][i] = i < 4 ? 0x85 : 15;
  }
  dt.clear();
  chiptones(d, dt);
  check("  a drum on C silences its tone", double(dt.size()), 12, 12);
  // A YM5 file whose slot 2 starts sample 0 (608 bytes) on voice B in
  // frame 1 at 2,457,600 / (4 x 101) Hz: B is silent while the middle of a
  // frame falls within the sample's 0.09995 s, frames 1 to 5.
  std::vector<unsigned char> ym5 = {'Y', 'M', '5', '!', 'L', 'e', 'O', 'n', 'A', 'r', 'D', '!', 0, 0, 0, 8,
                                    0, 0, 0, 1, 0, 1, 0, 0x1E, 0x84, 0x80, 0, 50, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0x02, 0x60};
  ym5.insert(ym5.end(), 608, 0x80);
  ym5.insert(ym5.end(), {0, 0, 0});
  const std::size_t data = ym5.size();
  ym5.insert(ym5.end(), 16 * 8, 0);
  auto put = [&](int r, int f, unsigned char v) { ym5[data + std::size_t(r) * 8 + std::size_t(f)] = v; };
  for (int f = 0; f < 8; ++f) {
    put(2, f, 0x1C);
    put(3, f, f == 1 ? 0x21 : 0x01);  // slot 2 on voice B in frame 1
    put(7, f, 0x3D);                  // B's tone on
    put(8, f, f == 1 ? 0x20 : 0);     // the slot's prescaler 1
    put(9, f, f == 1 ? 0 : 15);       // sample 0, then level 15
    put(13, f, 0xFF);
    put(15, f, f == 1 ? 101 : 0);
  }
  runstate y;
  y.image = ym5.data();
  y.len = int32_t(ym5.size());
  y.format = ymformat::ym5;
  y.frames = y.n = 8;
  y.clock = 2000000;
  for (int k = 0; k < 14; ++k) y.reg[k] = &ym5[data + std::size_t(k) * 8];
  std::vector<tone> yt;
  chiptones(y, yt);
  check("a digidrum silences its voice: frames heard", double(yt.size()), 3, 3);  // 0, 6 and 7
  check("  the first after it", yt.size() == 3 ? yt[1].frame : -1, 6, 6);
  std::printf(failed ? "%d FAILED\n" : "all ok\n", failed);
  return failed ? 1 : 0;
}

void print(const char *label, const likeness &l) {
  if (l.heard == 0)
    std::printf("  %s -", label);
  else
    std::printf("  %s %.4f", label, l.score);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--selftest") == 0) return selftest();
  if (argc == 4 && std::strcmp(argv[1], "--ceiling") == 0) {
    runstate rs;
    if (!readym(argv[2], rs)) return 1;
    std::vector<unsigned char> m;
    if (!writemidi(rs, 0, false, m)) {
      std::fprintf(stderr, "ymmeasure: %s: a frame rate MIDI ticks can't follow\n", argv[2]);
      return 1;
    }
    std::FILE *out = std::fopen(argv[3], "wb");
    const bool written = out != nullptr && std::fwrite(m.data(), 1, m.size(), out) == m.size();
    if (out == nullptr || std::fclose(out) != 0 || !written) {
      std::fprintf(stderr, "ymmeasure: %s: cannot write it\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (argc != 3 || argv[1][0] == '-') {
    std::fprintf(stderr,
                 "usage: ymmeasure FILE.ym FILE.mid\n"
                 "       ymmeasure --ceiling FILE.ym OUT.mid\n"
                 "       ymmeasure --selftest\n");
    return 2;
  }
  runstate rs;
  if (!readym(argv[1], rs)) return 1;
  std::vector<unsigned char> m;
  if (!readmidi(argv[2], m)) {
    std::fprintf(stderr, "ymmeasure: %s: cannot read it\n", argv[2]);
    return 1;
  }
  report r;
  const char *why = "";
  if (!measure(rs, m.data(), m.size(), &r, &why)) {
    std::fprintf(stderr, "ymmeasure: %s: %s\n", argv[2], why);
    return 1;
  }
  std::printf("%.4f  pitch %.4f  loudness %.4f", r.all.score, r.all.pitch, r.all.loudness);
  print("A", r.channel[0]);
  print("B", r.channel[1]);
  print("C", r.channel[2]);
  std::printf("  frames %d of %d\n", r.all.heard, rs.frames);
  return 0;
}
