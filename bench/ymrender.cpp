// ymrender: a dump as the chip plays it, as a WAV file, for listeners that
// know nothing of the converter (bench/phase gives it to a beat tracker).
//
//   ymrender FILE.ym OUT.wav [SECONDS [RATE]]
//
// The chip model of the measures (chipmodel.cpp): each frame's tones as
// square waves at their channel's level (the envelope's saw or triangle
// where it repeats as a pitch), each channel's phase running on across
// frames, plus the noise and the sample drums as the chip plays them
// (chipdrumsound), resampled; mono, 16 bits. The sample rate is 512 times
// the frame rate (25,600 at 50 Hz), halved or doubled into 8 to 96 kHz: a
// listener that counts time in hops of 256 samples counts half frames, and
// a beat of whole frames is a whole number of its hops. At most SECONDS
// seconds are written (all when left out or 0), at RATE samples a second
// when given (8,000 to 192,000).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "likeness.h"

namespace {

void put16(std::FILE *f, unsigned v) {
  std::fputc(int(v & 0xFF), f);
  std::fputc(int(v >> 8 & 0xFF), f);
}
void put32(std::FILE *f, uint32_t v) {
  put16(f, v & 0xFFFF);
  put16(f, v >> 16);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: ymrender FILE.ym OUT.wav [SECONDS [RATE]]\n");
    return 2;
  }
  double seconds = 0, asked = 0;
  if (argc >= 4) {
    char *end = nullptr;
    seconds = std::strtod(argv[3], &end);
    if (end == argv[3] || *end != 0 || !(seconds >= 0) || seconds > 36000) {
      std::fprintf(stderr, "ymrender: SECONDS must be a number from 0 to 36000\n");
      return 2;
    }
  }
  if (argc == 5) {
    char *end = nullptr;
    asked = std::strtod(argv[4], &end);
    if (end == argv[4] || *end != 0 || !(asked >= 8000 && asked <= 192000)) {
      std::fprintf(stderr, "ymrender: RATE must be a number from 8000 to 192000\n");
      return 2;
    }
  }
  static workspace ws;
  std::vector<unsigned char> file;
  if (!readfile(argv[1], file)) {
    std::fprintf(stderr, "ymrender: %s: cannot read\n", argv[1]);
    return 1;
  }
  runstate rs;
  rs.ws = &ws;
  fault fl = openimage(rs, file.data(), file.size());
  if (fl == fault::none) fl = readdump(rs);
  if (fl != fault::none) {
    std::fprintf(stderr, "ymrender: %s: %s\n", argv[1], ymscore_message(ymscore_fault(fl)));
    return 1;
  }
  const double hz = framerate(rs);
  double out = 512 * hz;
  while (out > 96000) out /= 2;
  while (out < 8000) out *= 2;
  if (asked > 0) out = asked;
  int32_t frames = rs.frames;
  if (seconds > 0 && seconds * hz < frames) frames = int32_t(seconds * hz);
  rs.frames = frames;
  const std::size_t samples = std::size_t(std::llround(frames * out / hz));
  if (samples > 50000000) {
    std::fprintf(stderr, "ymrender: %s: too long to render at once: give SECONDS\n", argv[1]);
    return 1;
  }
  std::vector<double> mix(samples, 0.0);

  std::vector<tone> tones;
  chiptones(rs, tones);
  double phase[3] = {0, 0, 0};
  for (const tone &t : tones) {
    const std::size_t from = std::size_t(std::llround(t.frame * out / hz));
    const std::size_t to = std::min(samples, std::size_t(std::llround((t.frame + 1) * out / hz)));
    const double f = 440 * std::pow(2.0, (t.key - 69) / 12);
    if (f >= out / 2) continue;
    double &p = phase[t.ch % 3];
    for (std::size_t s = from; s < to; ++s) {
      p += f / out;
      p -= std::floor(p);
      double v;
      if (t.timbre == 1) v = 2 * p - 1;
      else if (t.timbre == 2) v = p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
      else v = p < 0.5 ? 1 : -1;
      mix[s] += 0.25 * t.amp * v;
    }
  }
  std::vector<float> drums;
  double drumrate = 0;
  chipdrumsound(rs, drums, &drumrate);
  if (!drums.empty() && drumrate > 0)
    for (std::size_t s = 0; s < samples; ++s) {
      const double x = s * drumrate / out;
      const std::size_t k = std::size_t(x);
      if (k + 1 >= drums.size()) break;
      const double w = x - double(k);
      mix[s] += 0.25 * ((1 - w) * drums[k] + w * drums[k + 1]);
    }

  std::FILE *f = std::fopen(argv[2], "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "ymrender: cannot write %s\n", argv[2]);
    return 1;
  }
  const uint32_t bytes = uint32_t(2 * samples);
  std::fwrite("RIFF", 1, 4, f);
  put32(f, 36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);
  put16(f, 1);  // PCM
  put16(f, 1);  // mono
  put32(f, uint32_t(out));
  put32(f, uint32_t(2 * out));
  put16(f, 2);
  put16(f, 16);
  std::fwrite("data", 1, 4, f);
  put32(f, bytes);
  for (double v : mix) {
    const double c = std::max(-1.0, std::min(1.0, v)) * 32767;
    put16(f, unsigned(int(std::lround(c))) & 0xFFFF);
  }
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "ymrender: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
