#include <gtest/gtest.h>

#include "dump.h"
#include "midicheck.h"

namespace {

bytes convertimage(const std::string &image, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0, bool drums = false) {
  return convertclassic(image, p1, p2, p3, drums);
}

TEST(convert, tinydump) {
  bytes out = convertimage(tinydump().image());
  EXPECT_EQ(out.size(), 140u);
  EXPECT_EQ(out, tinyfile());
  // The mixer is 0 throughout, so drums on strike nothing.
  EXPECT_EQ(convertimage(tinydump().image(), 0, 0, 0, true), tinyfile());
}

// No complete frame: every track keeps only its fixed events.
TEST(convert, nocompleteframe) {
  for (std::size_t size : {0, 1, 3, 4, 17}) {
    std::string image = std::string("YM3!XXXXXXXXXXXXXXXX").substr(0, size);
    bytes out = convertimage(image, 0, 0, 0, true);
    EXPECT_EQ(out.size(), 134u) << size << " bytes";
    EXPECT_EQ(out, emptyfile()) << size << " bytes";
  }
}

// The header is not read, trailing bytes are ignored, and the streams are
// found from the frame count.
TEST(convert, framesfromlength) {
  std::string image = tinydump().image();
  image.replace(0, 4, "ZZZZ");
  EXPECT_EQ(convertimage(image + "12345"), tinyfile());
  // 18 bytes make one frame: register 8 is the byte at offset 12.
  std::string one(18, '\0');
  one[4] = 0x1C, one[5] = 0x01, one[12] = 0x0F;
  EXPECT_EQ(convertimage(one), headerandtempo() + voicechunk(0, 0, hexbytes({0, 0, 0, 0, 69, 120})) +
                                   voicechunk(1, 0, {}) + voicechunk(2, 0, {}) + drumchunk({}));
}

TEST(convert, programsbychannel) {
  bytes out = convertimage(tinydump().image(), 300, 59, 200);
  EXPECT_EQ(out, headerandtempo() + voicechunk(0, 44, hexbytes({0, 0, 0, 0, 69, 120})) + voicechunk(1, 59, {}) +
                     voicechunk(2, 127, {}) + drumchunk({}));
}

// The largest accepted input, with events as dense as the rules allow,
// fits the output buffer: 134 fixed bytes and 27 per frame.
TEST(convert, worstcasefits) {
  dump d = worstcase();
  std::string image = d.image();
  image += std::string(std::size_t(ymcap) - image.size(), 't');  // a full buffer: bytes past the last frame
  ASSERT_EQ(image.size(), std::size_t(ymcap));
  bytes out = convertimage(image, 1, 2, 3, true);
  const std::size_t n = std::size_t(maxframes);
  EXPECT_EQ(out.size(), 134u + 27u * n);
  EXPECT_LE(out.size(), std::size_t(midcap));
  midistats stats;
  EXPECT_EQ(midicheck(out.data(), out.size(), &stats), "");
  EXPECT_EQ(stats.noteons, long(4 + 2 * (3 * n + 3 * (n / 2))));
}

}  // namespace
