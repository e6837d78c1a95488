// Inputs and options at the edges of what the interface accepts, each a
// small file the fuzz target once failed on: a pure buzzer at a clock where
// no period gives a key, a forced beat of 32,767 frames over many loops,
// and a forced bar longer than the frames played.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "../src/beat/beat.h"
#include "dump.h"
#include "midicheck.h"
#include "soundcheck.h"
#include "ymscore.h"

namespace {

struct context {
  ymscore_context *z = ymscore_new();
  ~context() { ymscore_free(z); }
};

std::string text(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// Four frames of channel A as a pure buzzer: tone and noise off, the
// envelope's saw (shape 8) at period 256, whose tone period is 16 x 256 =
// 4,096, one beyond the chip's twelve bits.
std::string buzzer(uint32_t clock) {
  dump d(4);
  d.set(7, {0x3F, 0x3F, 0x3F, 0x3F}).set(8, {0x10, 0x10, 0x10, 0x10}).set(12, {1, 1, 1, 1}).set(13, {8, 0xFF, 0xFF, 0xFF});
  ym5file f;
  f.clock = clock;
  f.r14 = f.r15 = bytes(4, 0);
  return f.image(d);
}

// A file of four tracks, each its name, program 80 and the bend range, no
// note, its end at tick 4.
bytes silentfile() {
  bytes file = hexbytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4, 0, 0x20, 'M', 'T', 'r', 'k', 0, 0, 0, 0x13, 0,
                         0xFF, 0x58, 4, 4, 2, 0x18, 8, 0, 0xFF, 0x51, 3, 0x09, 0xC4, 0, 4, 0xFF, 0x2F, 0});
  for (int ch = 0; ch < 3; ++ch)
    file = file + hexbytes({'M', 'T', 'r', 'k', 0, 0, 0, 0x1E, 0, 0xFF, 3, 6, 'T', 'o', 'n', 'e', ' ', 'A' + ch, 0,
                            0xC0 + ch, 80, 0, 0xB0 + ch, 101, 0, 0, 100, 0, 0, 6, 2, 0, 38, 0, 4, 0xFF, 0x2F, 0});
  return file;
}

TEST(extremes, buzzerwhosetonenoperiodgives) {
  struct buzzcase {
    const char *what;
    uint32_t clock;
    int32_t notes;
  } cases[] = {
      {"at 1 GHz no period gives a key: the buzzer stays silent", 1000000000u, YMSCORE_NOTES_SOUND},
      {"the same under the score rules", 1000000000u, YMSCORE_NOTES_SCORE},
      {"at 2 MHz its period, past twelve bits, gives none either", 2000000u, YMSCORE_NOTES_SOUND},
  };
  context c;
  for (const buzzcase &k : cases) {
    const std::string in = buzzer(k.clock);
    ymscore_options o;
    ymscore_defaults(&o);
    o.notes = k.notes;
    const unsigned char *midi;
    std::size_t size;
    ASSERT_EQ(ymscore_convert(c.z, in.data(), in.size(), &o, &midi, &size), YMSCORE_OK) << k.what;
    const bytes got(midi, midi + size);
    if (k.notes == YMSCORE_NOTES_SOUND) {
      EXPECT_EQ(got, silentfile()) << k.what;
    } else {  // the score rules write no bend range
      EXPECT_EQ(soundcheck(midi, size), "") << k.what;
      EXPECT_EQ(notesin(midi, size), 0) << k.what;
    }
  }
}

// A dump of six frames played 199,000 times with a forced beat of 32,767
// frames: the beat's phase is looked for in a few passes over the onsets,
// not one a phase (it took beat x onsets, minutes). The facts are those of
// the search that counted each phase alone.
TEST(extremes, forcedlongbeatcostslittle) {
  const std::string worst6 =
      text({0x59, 0x4d, 0x33, 0x21, 0xef, 0xef, 0xef, 0x3f, 0x3f, 0x3f, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0xbe, 0xbe,
            0xbe, 0xfd, 0xfd, 0xfd, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9f, 0x9f, 0x9f, 0xd5, 0xd5, 0xd5, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x30, 0x30, 0x3f, 0x30, 0x30, 0x3f, 0x0f, 0x0f,
            0x00, 0x0f, 0x0f, 0x00, 0x0f, 0x0f, 0x00, 0x0f, 0x0f, 0x00, 0x0f, 0x0f, 0x00, 0x0f, 0x0f, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
  const std::string fourframes =
      text({0x59, 0x4d, 0x33, 0x21, 0x00, 0x00, 0x00, 0x00, 0x10, 0xff, 0x0f, 0x1f, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00,
            0xf0, 0x0f, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x5d, 0xff, 0x5c, 0x00, 0x00, 0x38, 0x00, 0xff,
            0x10, 0xff, 0x1f, 0x0f, 0x00, 0x01, 0x00, 0x01, 0xff, 0xff, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  struct beatcase {
    const std::string *in;
    int32_t loops, beat, meter;
    int32_t meterfound;
  } cases[] = {{&worst6, 199000, 32767, 0, 3}, {&fourframes, 65536, 32767, 254, 254}};
  context c;
  for (const beatcase &k : cases) {
    ymscore_options o;
    ymscore_defaults(&o);
    o.loops = k.loops;
    o.beat = k.beat;
    o.meter = k.meter;
    ymscore_info info;
    info.size = sizeof info;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ymscore_inspect(c.z, k.in->data(), k.in->size(), &o, &info), YMSCORE_OK);
    const unsigned char *midi;
    std::size_t size;
    ASSERT_EQ(ymscore_convert(c.z, k.in->data(), k.in->size(), &o, &midi, &size), YMSCORE_OK);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A third of a second in a release build, a few under the sanitizers
    // (it was minutes): the rest is room for a busy machine.
    EXPECT_LT(seconds, 20.0) << k.loops << " loops";
    EXPECT_EQ(info.beat, 32767);
    EXPECT_EQ(info.meter, k.meterfound);
    EXPECT_EQ(info.downbeat, 0);
    EXPECT_EQ(info.sections, 1);
    EXPECT_EQ(midi[12] << 8 | midi[13], 32767);
    EXPECT_EQ(soundcheck(midi, size), "");
  }
}

// The phase of a forced beat longer than any histogram, and its bar line:
// loud onsets half a beat in, every 1,536 frames, the loudest each fourth,
// two and a half beats in: the first bar of 5/8.
TEST(extremes, forcedlongbeatfindsitsphase) {
  std::vector<onset> o;
  for (int32_t k = 0; k < 24; ++k) {
    const int32_t beat = 768 + 1536 * k;
    o.push_back(onset{beat, 40, k % 4 == 2 ? 127 : 60, 40, 0});
    o.push_back(onset{beat + 500, 4, 20, 60, 1});
  }
  const beatfound f = forcebeat(o.data(), o.size(), 24 * 1536 + 768, 50, 1536, 4);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.section[0].beat, 1536);
  EXPECT_EQ(f.section[0].meter, 4);
  EXPECT_EQ(f.downbeat, 768 + 2 * 1536);
  EXPECT_EQ(f.pickup, 768 + 2 * 1536);
}

// Two frames without a magic, played 16 times, with a forced bar of 254
// frames: the bar line that would come after the last frame is not
// written, the bars count from frame 0, and every track ends at tick 32.
TEST(extremes, firstbarlinewithintheplay) {
  const std::string two = text({0x5a, 0x5a, 0x5a, 0x5a, 0x00, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x00, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a,
                                0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x45, 0x45, 0x6e, 0x64, 0x01, 0x00, 0x5a, 0x5a, 0x5a});
  ymscore_options o;
  ymscore_defaults(&o);
  o.beat = 1;
  o.meter = 254;
  o.loops = 16;
  o.bare = 1;
  context c;
  ymscore_info info;
  info.size = sizeof info;
  ASSERT_EQ(ymscore_inspect(c.z, two.data(), two.size(), &o, &info), YMSCORE_OK);
  EXPECT_EQ(info.beat, 1);
  EXPECT_EQ(info.meter, 254);
  EXPECT_EQ(info.downbeat, 0);
  const unsigned char *midi;
  std::size_t size;
  ASSERT_EQ(ymscore_convert(c.z, two.data(), two.size(), &o, &midi, &size), YMSCORE_OK);
  ASSERT_EQ(ymscore_lastinfo(c.z, &info), YMSCORE_OK);
  EXPECT_EQ(info.played, 32);
  EXPECT_EQ(info.downbeat, 0);
  EXPECT_EQ(midicheck(midi, size), "");
  EXPECT_EQ(soundcheck(midi, size), "");
  // The tempo track: 254/4 from tick 0, a quarter of one frame (20 ms),
  // its end at tick 32 like the others'.
  const bytes tempo = hexbytes({'M', 'T', 'r', 'k', 0, 0, 0, 0x13, 0, 0xFF, 0x58, 4, 254, 2, 0x18, 8, 0, 0xFF, 0x51,
                                3, 0x00, 0x4E, 0x20, 32, 0xFF, 0x2F, 0});
  ASSERT_GE(size, 14 + tempo.size());
  EXPECT_EQ(bytes(midi + 14, midi + 14 + tempo.size()), tempo);
}

}  // namespace
