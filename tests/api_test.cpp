// The public interface as a caller sees it: options and their size field,
// faults and their words, the facts, and the output's lifetime.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

#include "dump.h"
#include "ymscore.h"

namespace {

// Drives the C interface through its own header and compares the results with the helpers' direct
// conversions or with known facts. Each test holds its library context in this struct, whose
// destructor frees it even when an ASSERT leaves the test early. Most calls follow one pattern:
// fill an options or info struct, set or spoil single fields, call, then check the fault and what
// was written. Output and facts belong to the context's latest call, so the order of calls within
// a test matters.
struct context {
  ymscore_context *z = ymscore_new();
  ~context() { ymscore_free(z); }
};

// Converts and copies the output, so the result outlives the next call on z. The fault goes to *f;
// after a failure the result is empty.
bytes convertpublic(ymscore_context *z, const std::string &in, const ymscore_options *o, ymscore_fault *f) {
  // Starting values no failed call may leave behind: if the library returned without touching
  // them, the checks for null and 0 below would fail.
  const unsigned char *midi = reinterpret_cast<const unsigned char *>(1);
  std::size_t size = 1;
  *f = ymscore_convert(z, in.data(), in.size(), o, &midi, &size);
  if (*f != YMSCORE_OK) {
    EXPECT_EQ(midi, nullptr);
    EXPECT_EQ(size, 0u);
    return {};
  }
  return bytes(midi, midi + size);
}

TEST(api, defaultsandclassic) {
  ymscore_options d, c;
  // Filled with junk first, so a field that ymscore_defaults forgets to set does not pass by
  // chance.
  std::memset(&d, 0xAB, sizeof d);
  ymscore_defaults(&d);
  EXPECT_EQ(d.size, sizeof d);
  EXPECT_EQ(d.notes, YMSCORE_NOTES_SOUND);
  EXPECT_EQ(d.drums, YMSCORE_DRUMS_NONE);
  EXPECT_EQ(d.tempo, YMSCORE_TEMPO_BEAT);  // the song's own beat, found (beat and meter 0)
  EXPECT_EQ(d.beat, 0);
  EXPECT_EQ(d.meter, 0);
  EXPECT_EQ(d.release, 1);
  EXPECT_EQ(d.loops, 1);
  EXPECT_EQ(d.voices, 7u);
  for (int32_t p : d.program) EXPECT_EQ(p, 80);
  ymscore_classic(&c);
  EXPECT_EQ(c.notes, YMSCORE_NOTES_KEYS);
  EXPECT_EQ(c.tempo, YMSCORE_TEMPO_CLASSIC);
  EXPECT_EQ(c.release, 0);
  EXPECT_STREQ(ymscore_version(), YMSCORE_VERSION);
}

// The interface writes the bytes the conversion itself writes; NULL options
// are the defaults; the output stays until the next call on the context.
TEST(api, samebytesasthecore) {
  context c;
  ymscore_options o;
  ymscore_classic(&o);
  // The file it is compared with has program 0 in the three voices, so the programs are set here
  // and not left to the preset.
  o.program[0] = o.program[1] = o.program[2] = 0;
  ymscore_fault f;
  EXPECT_EQ(convertpublic(c.z, tinydump().image(), &o, &f), tinyfile());
  const unsigned char *first;
  std::size_t size;
  ASSERT_EQ(ymscore_convert(c.z, drumdump().image().data(), drumdump().image().size(), nullptr, &first, &size),
            YMSCORE_OK);
  EXPECT_EQ(bytes(first, first + size), convertwith(drumdump().image(), options()));
  // A copy of the bytes, taken before the second context runs, since first only points into memory
  // the library owns.
  const bytes kept(first, first + size);
  ymscore_context *other = ymscore_new();
  const unsigned char *second;
  ASSERT_EQ(ymscore_convert(other, tinydump().image().data(), tinydump().image().size(), &o, &second, &size),
            YMSCORE_OK);
  // Reads through the old pointer again; this is valid because c.z itself has had no call since.
  EXPECT_EQ(bytes(first, first + kept.size()), kept) << "another context's call left this output alone";
  ymscore_free(other);
}

// A caller built against an older, shorter options struct: the fields its
// size does not cover take their defaults, whatever lies beyond it.
TEST(api, shortoptions) {
  context c;
  // The array behind the options stands for unrelated memory after a caller's struct.
  struct {
    ymscore_options o;
    char garbage[16];
  } old;
  // Fields past the stated size hold 0x7F in each byte. If the library read tempo from there, it
  // would get a rule that does not exist and not the default.
  std::memset(&old, 0x7F, sizeof old);
  // The size ends just before tempo, so the fields the test sets below are covered, and tempo and
  // those after it are not.
  old.o.size = offsetof(ymscore_options, tempo);
  old.o.program[0] = old.o.program[1] = old.o.program[2] = 0;
  old.o.notes = YMSCORE_NOTES_KEYS;
  old.o.drums = YMSCORE_DRUMS_NONE;
  ymscore_fault f;
  options expected;
  // What is not set here keeps the core's defaults, which the uncovered fields must match.
  expected.program[0] = expected.program[1] = expected.program[2] = 0;
  expected.notes = noterule::keys;
  EXPECT_EQ(convertpublic(c.z, tinydump().image(), &old.o, &f), convertwith(tinydump().image(), expected));
  EXPECT_EQ(f, YMSCORE_OK);
}

TEST(api, badarguments) {
  context c;
  const std::string in = tinydump().image();
  const unsigned char *midi;
  std::size_t size;
  EXPECT_EQ(ymscore_convert(nullptr, in.data(), in.size(), nullptr, &midi, &size), YMSCORE_BAD_ARGUMENT);
  EXPECT_EQ(ymscore_convert(c.z, in.data(), in.size(), nullptr, nullptr, &size), YMSCORE_BAD_ARGUMENT);
  EXPECT_EQ(ymscore_convert(c.z, in.data(), in.size(), nullptr, &midi, nullptr), YMSCORE_BAD_ARGUMENT);
  // A null input is refused only when its size is not 0; with size 0, as in the next call, it is a
  // valid empty input.
  EXPECT_EQ(ymscore_convert(c.z, nullptr, 10, nullptr, &midi, &size), YMSCORE_BAD_ARGUMENT);
  EXPECT_EQ(ymscore_convert(c.z, nullptr, 0, nullptr, &midi, &size), YMSCORE_NOT_YM) << "an empty input is no YM file";
  ymscore_options bare;
  ymscore_defaults(&bare);
  bare.bare = 1;
  // With bare set, readdump accepts an image without a signature. For length 0 the frame count is
  // (0 - 4) / 14, which truncates to 0, so the dump has no frames and the conversion still
  // succeeds.
  EXPECT_EQ(ymscore_convert(c.z, nullptr, 0, &bare, &midi, &size), YMSCORE_OK) << "read bare, it is an empty dump";
  // A label and an edit to the options; the lambdas capture nothing, so they convert to plain
  // function pointers.
  struct change {
    const char *what;
    void (*apply)(ymscore_options &);
  } changes[] = {
      {"notes rule 7", [](ymscore_options &o) { o.notes = 7; }},
      {"drums rule -1", [](ymscore_options &o) { o.drums = -1; }},
      {"tempo rule 9", [](ymscore_options &o) { o.tempo = 9; }},
      {"no loops", [](ymscore_options &o) { o.loops = 0; }},
      {"beat below 0", [](ymscore_options &o) { o.beat = -1; }},
      {"beat past a division", [](ymscore_options &o) { o.beat = 32768; }},
      {"meter past a byte", [](ymscore_options &o) { o.meter = 256; }},
      {"a size without its own field", [](ymscore_options &o) { o.size = 4; }},
      {"output format 2", [](ymscore_options &o) { o.output = 2; }},
      {"a score of the classic drums", [](ymscore_options &o) {
         o.output = YMSCORE_OUTPUT_MUSICXML;
         o.drums = YMSCORE_DRUMS_CLASSIC;
       }},
  };
  for (const change &ch : changes) {
    // Starts from the defaults each time, so the edit is the only reason for the refusal.
    ymscore_options o;
    ymscore_defaults(&o);
    ch.apply(o);
    // Set again in each round, because the call before has already made it null.
    midi = reinterpret_cast<const unsigned char *>(1);
    EXPECT_EQ(ymscore_convert(c.z, in.data(), in.size(), &o, &midi, &size), YMSCORE_BAD_ARGUMENT) << ch.what;
    EXPECT_EQ(midi, nullptr) << ch.what;
  }
  ymscore_info info;
  info.size = sizeof info;
  EXPECT_EQ(ymscore_inspect(c.z, in.data(), in.size(), nullptr, nullptr), YMSCORE_BAD_ARGUMENT);
  EXPECT_EQ(ymscore_inspect(nullptr, in.data(), in.size(), nullptr, &info), YMSCORE_BAD_ARGUMENT);
  ymscore_context *fresh = ymscore_new();
  EXPECT_EQ(ymscore_lastinfo(fresh, &info), YMSCORE_BAD_ARGUMENT) << "nothing read yet";
  ymscore_free(fresh);
  // Freeing null must do nothing; the check is that the test survives it.
  ymscore_free(nullptr);
  // A call refused for its arguments reads nothing: lastinfo tells no
  // facts of the input before it.
  ymscore_options bad;
  ymscore_defaults(&bad);
  bad.loops = 0;
  // Round 0 tries the refusal through convert, round 1 through inspect. Each first makes a good
  // call and sees its facts, so the last check proves that the refusal cleared them.
  for (int call = 0; call < 2; ++call) {
    ASSERT_EQ(ymscore_convert(c.z, in.data(), in.size(), nullptr, &midi, &size), YMSCORE_OK);
    ASSERT_EQ(ymscore_lastinfo(c.z, &info), YMSCORE_OK);
    EXPECT_EQ(call == 0 ? ymscore_convert(c.z, in.data(), in.size(), &bad, &midi, &size)
                        : ymscore_inspect(c.z, in.data(), in.size(), &bad, &info),
              YMSCORE_BAD_ARGUMENT);
    EXPECT_EQ(ymscore_lastinfo(c.z, &info), YMSCORE_BAD_ARGUMENT) << (call == 0 ? "convert" : "inspect");
  }
}

// Each fault from an input that shows it, and its words.
TEST(api, faults) {
  context c;
  // Exactly 34 bytes (4 + 8 + 22), the least readym5 accepts. The song name would begin at offset
  // 34, where the image ends, so takestring returns null and the file counts as damaged.
  std::string ym6 = "YM6!LeOnArD!" + std::string(22, '\0');
  ym6[15] = 1;  // a frame the data does not hold
  std::string big(std::size_t(YMSCORE_INPUT_LIMIT) + 1, '\0');
  // The loops row has to stay last, because the facts checked after the loop are those of the last
  // call. Its dump has two frames, and each further pass adds at least one: 2 + 1,198,371 =
  // 1,198,373, already one over the limit.
  const struct {
    const char *what;
    std::string in;
    int32_t loops;
    ymscore_fault expected;
    const char *words;
  } cases[] = {
      {"one byte past the limit", big, 1, YMSCORE_TOO_LARGE, "larger than 16777216 bytes"},
      {"a damaged YM6", ym6, 1, YMSCORE_DAMAGED_YM, "a damaged YM file"},
      {"a damaged archive", std::string("\0\0-lh5-\xFF", 8), 1, YMSCORE_DAMAGED_ARCHIVE, "a damaged archive"},
      {"a tracker file", "YMT1" + std::string(40, '\0'), 1, YMSCORE_NO_DUMP,
       "holds no register dump (a tracker or mix file)"},
      {"a YM4 file", "YM4!" + std::string(40, '\0'), 1, YMSCORE_YM4, "a YM4 file, which is not supported"},
      {"too many loops", tinydump().image(), YMSCORE_FRAME_LIMIT, YMSCORE_TOO_LONG,
       "would play more than 1198372 frames with that many loops"},
  };
  // All rows share one context, so a fault must not spoil the call after it. convertpublic also
  // checks that each failed call gave back null and 0.
  for (const auto &k : cases) {
    ymscore_options o;
    ymscore_defaults(&o);
    o.loops = k.loops;
    ymscore_fault f;
    convertpublic(c.z, k.in, &o, &f);
    EXPECT_EQ(f, k.expected) << k.what;
    EXPECT_STREQ(ymscore_message(f), k.words) << k.what;
  }
  // After a fault of the conversion, what the reader found still holds.
  ymscore_info info;
  info.size = sizeof info;
  ASSERT_EQ(ymscore_lastinfo(c.z, &info), YMSCORE_OK);
  EXPECT_EQ(info.frames, 2);
  // The reader had finished when the loops were refused, so the frame count is known but nothing
  // was played.
  EXPECT_EQ(info.played, 0);
  // Every fault has words of its own.
  std::set<std::string> words;
  // Relies on the faults being numbered from 0 without gaps and on YMSCORE_HOLDS_MIDI being the
  // last. Two faults with the same words would make the set too small.
  for (int f = YMSCORE_OK; f <= YMSCORE_HOLDS_MIDI; ++f) words.insert(ymscore_message(ymscore_fault(f)));
  EXPECT_EQ(words.size(), std::size_t(YMSCORE_HOLDS_MIDI + 1));
  // A single fault without words would still be unique in the set, so the count alone would not
  // reveal it.
  EXPECT_EQ(words.count("an unknown fault"), 0u);
  EXPECT_STREQ(ymscore_message(ymscore_fault(99)), "an unknown fault");
}

// The facts, and a caller's shorter info struct filled only as far as it
// goes.
TEST(api, info) {
  context c;
  // The header is built field by field, big-endian. Each string gets an explicit length, since a
  // plain literal would end at its first zero byte.
  std::string ym5 = "YM5!LeOnArD!";
  ym5 += std::string("\0\0\0\x02", 4);          // two frames
  ym5 += std::string("\0\0\0\x01", 4);          // interleaved
  ym5 += std::string("\0\0", 2);                // no digidrums
  ym5 += std::string("\0\x1B\x0F\xF0", 4);      // 1,773,552 Hz
  ym5 += std::string("\0\x3C", 2);              // 60 Hz
  ym5 += std::string("\0\0\0\x01", 4);          // loop frame 1
  ym5 += std::string("\0\0", 2);                // no extra data
  // Three strings, each ended by a zero byte: the name, the author and an empty comment, 5 + 3 + 1
  // = 9 bytes.
  ym5 += std::string("Song\0Me\0\0", 9);
  // Two frames of sixteen registers, then a closing mark that the reader does not need.
  ym5 += std::string(32, '\x01') + "End!";
  ymscore_info info;
  std::memset(&info, 0, sizeof info);
  // The caller must state the size before the call, since it tells the library how much of the
  // struct it may write.
  info.size = sizeof info;
  ASSERT_EQ(ymscore_inspect(c.z, ym5.data(), ym5.size(), nullptr, &info), YMSCORE_OK);
  EXPECT_EQ(info.format, YMSCORE_FORMAT_YM5);
  EXPECT_EQ(info.frames, 2);
  EXPECT_EQ(info.clock, 1773552u);
  EXPECT_EQ(info.rate, 60u);
  EXPECT_EQ(info.loop, 1);
  EXPECT_STREQ(info.name, "Song");
  EXPECT_STREQ(info.author, "Me");
  EXPECT_STREQ(info.comment, "");
  EXPECT_EQ(info.played, 0);
  EXPECT_STREQ(ymscore_formatname(info.format), "YM5");

  struct {
    ymscore_info head;
  } shortinfo;
  std::memset(&shortinfo, 0x55, sizeof shortinfo);
  // Covers the fields before clock, so frames is filled and clock must keep its 0x55 bytes.
  shortinfo.head.size = offsetof(ymscore_info, clock);
  ASSERT_EQ(ymscore_inspect(c.z, ym5.data(), ym5.size(), nullptr, &shortinfo.head), YMSCORE_OK);
  EXPECT_EQ(shortinfo.head.frames, 2);
  EXPECT_EQ(shortinfo.head.clock, 0x55555555u) << "beyond the caller's size nothing is written";

  const unsigned char *midi;
  std::size_t size;
  ymscore_options o;
  ymscore_defaults(&o);
  o.loops = 3;
  ASSERT_EQ(ymscore_convert(c.z, ym5.data(), ym5.size(), &o, &midi, &size), YMSCORE_OK);
  ASSERT_EQ(ymscore_lastinfo(c.z, &info), YMSCORE_OK);
  // Two frames, then two more passes from loop frame 1, of one frame each: 2 + 2 x 1 = 4.
  EXPECT_EQ(info.played, 4);
  EXPECT_EQ(info.beat, 0) << "two frames hold no beat";
}

// The drum hits by kind after ymscore_inspect, none after a conversion;
// an older caller's shorter struct ends before them.
TEST(api, drums) {
  context c;
  const std::string in = drumdump().image();  // a closed hi-hat in frame 1
  ymscore_info info;
  // Junk in the counts, so that the zeros expected below must have been written by the call.
  std::memset(&info, 0x55, sizeof info);
  info.size = sizeof info;
  ASSERT_EQ(ymscore_inspect(c.z, in.data(), in.size(), nullptr, &info), YMSCORE_OK);
  EXPECT_EQ(info.kicks, 0);
  EXPECT_EQ(info.snares, 0);
  EXPECT_EQ(info.hihats, 1);
  EXPECT_EQ(info.openhats, 0);
  EXPECT_EQ(info.cymbals, 0);
  std::memset(&info, 0x55, sizeof info);
  info.size = offsetof(ymscore_info, kicks);
  ASSERT_EQ(ymscore_inspect(c.z, in.data(), in.size(), nullptr, &info), YMSCORE_OK);
  EXPECT_EQ(info.kicks, 0x55555555);
  const unsigned char *midi;
  std::size_t size;
  ASSERT_EQ(ymscore_convert(c.z, in.data(), in.size(), nullptr, &midi, &size), YMSCORE_OK);
  // Back to the full size, or lastinfo would skip the counts; hihats still holds junk from the
  // memset, so the 0 is truly written.
  info.size = sizeof info;
  ASSERT_EQ(ymscore_lastinfo(c.z, &info), YMSCORE_OK);
  EXPECT_EQ(info.hihats, 0);
}

// The beat after either call: found, forced, and in the sections.
TEST(api, beat) {
  context c;
  const std::string in = beatdump().image();
  ymscore_info info;
  std::memset(&info, 0, sizeof info);
  info.size = sizeof info;
  ASSERT_EQ(ymscore_inspect(c.z, in.data(), in.size(), nullptr, &info), YMSCORE_OK);
  EXPECT_EQ(info.beat, 24);
  EXPECT_EQ(info.rows, 4);
  EXPECT_EQ(info.meter, 4);
  EXPECT_EQ(info.downbeat, 0);
  // Must hold before section[0] is read, hence ASSERT.
  ASSERT_EQ(info.sections, 1);
  EXPECT_EQ(info.section[0].frame, 0);
  EXPECT_EQ(info.section[0].beat, 24);
  ymscore_options o;
  ymscore_classic(&o);
  o.tempo = YMSCORE_TEMPO_BEAT;
  o.beat = 32;
  o.meter = 3;
  const unsigned char *midi;
  std::size_t size;
  ASSERT_EQ(ymscore_convert(c.z, in.data(), in.size(), &o, &midi, &size), YMSCORE_OK);
  // Bytes 12 and 13 of a MIDI file are the header's division, high byte first; it equals the
  // forced beat, not the 24 found in the same dump.
  EXPECT_EQ(midi[12] << 8 | midi[13], 32);
  ASSERT_EQ(ymscore_lastinfo(c.z, &info), YMSCORE_OK);
  EXPECT_EQ(info.beat, 32);
  EXPECT_EQ(info.meter, 3);
  // Under another tempo rule the conversion looks for no beat.
  ymscore_defaults(&o);
  o.tempo = YMSCORE_TEMPO_FRAMES;
  ASSERT_EQ(ymscore_convert(c.z, in.data(), in.size(), &o, &midi, &size), YMSCORE_OK);
  ASSERT_EQ(ymscore_lastinfo(c.z, &info), YMSCORE_OK);
  // The same context had a beat of 32 from the call before, so this also shows that no old beat is
  // carried over.
  EXPECT_EQ(info.beat, 0);
}

}  // namespace
