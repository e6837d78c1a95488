// Inputs that are not YM files through the public interface: refused with
// what they look like, or read as bare dumps when the caller asks.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "dump.h"
#include "lookalikes.h"
#include "ymscore.h"

namespace {

struct context {
  ymscore_context *z = ymscore_new();
  ~context() { ymscore_free(z); }
};

// The fault and, on success, the bytes.
ymscore_fault convertby(ymscore_context *z, const std::string &in, const ymscore_options *o, bytes *out) {
  const unsigned char *midi = reinterpret_cast<const unsigned char *>(1);
  std::size_t size = 1;
  const ymscore_fault f = ymscore_convert(z, in.data(), in.size(), o, &midi, &size);
  if (f != YMSCORE_OK) {
    EXPECT_EQ(midi, nullptr);
    EXPECT_EQ(size, 0u);
    out->clear();
  } else {
    out->assign(midi, midi + size);
  }
  return f;
}

// What a bare reading of the image is: the same image under a YM3 magic
// (the four bytes of a bare dump's header are never read).
std::string asym3(const std::string &image) { return "YM3!" + (image.size() > 4 ? image.substr(4) : ""); }

TEST(lookalike, refusedwithwhatitlookslike) {
  context c;
  for (const lookalike &k : lookalikes()) {
    SCOPED_TRACE(k.name);
    bytes midi;
    ymscore_options defaults;
    ymscore_defaults(&defaults);
    for (const ymscore_options *o : {static_cast<const ymscore_options *>(nullptr), const_cast<const ymscore_options *>(&defaults)}) {
      const ymscore_fault f = convertby(c.z, k.bytes, o, &midi);
      EXPECT_STREQ(ymscore_message(f), k.words);
      EXPECT_GE(f, YMSCORE_NOT_YM);
      EXPECT_LE(f, YMSCORE_HOLDS_MIDI);
    }
    ymscore_options classic;
    ymscore_classic(&classic);
    EXPECT_STREQ(ymscore_message(convertby(c.z, k.bytes, &classic, &midi)), k.words) << "the classic rules";
    ymscore_info info;
    info.size = sizeof info;
    EXPECT_STREQ(ymscore_message(ymscore_inspect(c.z, k.bytes.data(), k.bytes.size(), nullptr, &info)), k.words);
    EXPECT_EQ(ymscore_lastinfo(c.z, &info), YMSCORE_BAD_ARGUMENT) << "nothing was read";
  }
}

TEST(lookalike, barereadsthemasdumps) {
  context c;
  for (const lookalike &k : lookalikes()) {
    SCOPED_TRACE(k.name);
    for (bool classic : {false, true}) {
      ymscore_options o;
      if (classic) ymscore_classic(&o);
      else ymscore_defaults(&o);
      o.bare = 1;
      bytes got, want;
      ASSERT_EQ(convertby(c.z, k.bytes, &o, &got), YMSCORE_OK);
      ymscore_info info;
      info.size = sizeof info;
      ASSERT_EQ(ymscore_lastinfo(c.z, &info), YMSCORE_OK);
      EXPECT_EQ(info.format, YMSCORE_FORMAT_BARE);
      if (info.packed) continue;  // (an archive's member: its own image is compared below)
      ASSERT_EQ(convertby(c.z, asym3(k.bytes), &o, &want), YMSCORE_OK);
      EXPECT_EQ(got, want);
      ASSERT_EQ(ymscore_inspect(c.z, k.bytes.data(), k.bytes.size(), &o, &info), YMSCORE_OK);
      EXPECT_EQ(info.format, YMSCORE_FORMAT_BARE);
      EXPECT_EQ(info.frames, int32_t(k.bytes.size() < 4 ? 0 : (k.bytes.size() - 4) / 14));
    }
  }
  // An archive's member read bare gives the member's bytes read bare.
  const std::string text = "Wicked Polygons, by Scavenger, converted by Leonard: three voices of noise\n";
  ymscore_options o;
  ymscore_defaults(&o);
  o.bare = 1;
  bytes packed, plain;
  ASSERT_EQ(convertby(c.z, archive({stored(text)}), &o, &packed), YMSCORE_OK);
  ASSERT_EQ(convertby(c.z, text, &o, &plain), YMSCORE_OK);
  EXPECT_EQ(packed, plain);
  EXPECT_GT(plain.size(), 134u) << "five frames of the text's bytes";
}

// The conversion of a bare dump is today's: tinydump's planes under a
// header that is no magic give the 140 bytes of tinyfile().
TEST(lookalike, barebytes) {
  context c;
  ymscore_options o;
  ymscore_classic(&o);
  o.program[0] = o.program[1] = o.program[2] = 0;
  o.bare = 1;
  const std::string image = "\x89PNG" + tinydump().image().substr(4);
  bytes got;
  ASSERT_EQ(convertby(c.z, image, &o, &got), YMSCORE_OK);
  EXPECT_EQ(got, tinyfile());
  ASSERT_EQ(convertby(c.z, "", &o, &got), YMSCORE_OK);
  EXPECT_EQ(got, emptyfile());
  o.bare = 0;
  EXPECT_EQ(convertby(c.z, image, &o, &got), YMSCORE_NOT_YM);
}

// A caller built before the bare field read every input, and still does;
// one whose struct has the field refuses unless it is set.
TEST(lookalike, oldercallersreadbare) {
  context c;
  struct {
    ymscore_options o;
    char garbage[16];
  } old;
  std::memset(&old, 0, sizeof old);
  ymscore_classic(&old.o);
  old.o.program[0] = old.o.program[1] = old.o.program[2] = 0;
  const std::string image = "????" + tinydump().image().substr(4);
  bytes got;
  for (std::size_t size : {offsetof(ymscore_options, output), offsetof(ymscore_options, bare)}) {
    old.o.size = size;
    EXPECT_EQ(convertby(c.z, image, &old.o, &got), YMSCORE_OK) << size;
    EXPECT_EQ(got, tinyfile());
  }
  old.o.size = sizeof old.o;
  old.o.bare = 0;
  EXPECT_EQ(convertby(c.z, image, &old.o, &got), YMSCORE_NOT_YM);
}

// Every kind has its own words, and the archive's are the file's words
// after "the archive holds" (the plain one reads "no YM file").
TEST(lookalike, words) {
  for (int f = YMSCORE_NOT_YM_ZIP; f <= YMSCORE_NOT_YM_MIDI; ++f) {
    const int held = f + (YMSCORE_HOLDS_NOT_YM - YMSCORE_NOT_YM);
    EXPECT_EQ(std::string(ymscore_message(ymscore_fault(held))),
              std::string("the archive holds ") + ymscore_message(ymscore_fault(f)));
  }
  EXPECT_STREQ(ymscore_message(YMSCORE_NOT_YM), "not a YM file");
  EXPECT_STREQ(ymscore_message(YMSCORE_HOLDS_NOT_YM), "the archive holds no YM file");
}

// A file with a YM magic is never taken for another kind, even where
// another kind's signature lies further in: a YM3 dump with "ustar" at 257,
// as a tar archive has it.
TEST(lookalike, magicwins) {
  context c;
  std::string image = dump(40).image();
  image.replace(257, 5, "ustar");
  bytes got;
  EXPECT_EQ(convertby(c.z, image, nullptr, &got), YMSCORE_OK);
  image.replace(0, 4, "YM2!");
  EXPECT_EQ(convertby(c.z, image, nullptr, &got), YMSCORE_OK);
  image.replace(0, 4, std::string(4, '\0'));
  EXPECT_EQ(convertby(c.z, image, nullptr, &got), YMSCORE_NOT_YM_TAR);
  // Nor is an archive whose member is one.
  EXPECT_EQ(convertby(c.z, archive({stored(tinydump().image())}), nullptr, &got), YMSCORE_OK);
}

}  // namespace
