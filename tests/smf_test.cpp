/*
 * Checks the exact bytes the MIDI writers append to a run state, from a single delta time up to a
 * whole track chunk. Each case starts from a fresh state, since the writers advance its cursor and
 * the comparison takes everything written so far. Chunk tests keep the order a track needs: begin,
 * name, opening, events, end.
 */
#include <gtest/gtest.h>

#include "dump.h"

namespace {

struct deltacase {
  int32_t d;
  // The delta's bytes alone in the first test, the whole event's in the second.
  bytes expected;
};

TEST(writedelta, encodings) {
  // Seven bits a byte, high group first, with the top bit set on all but the last: 200 is 1 * 128
  // + 72, so 81 48. The pairs 127/128 and 16383/16384 straddle a change of length.
  const deltacase cases[] = {{0, {0x00}},
                             {1, {0x01}},
                             {127, {0x7F}},
                             {128, {0x81, 0x00}},
                             {200, {0x81, 0x48}},
                             {16383, {0xFF, 0x7F}},
                             {16384, {0x81, 0x80, 0x00}},
                             {71427, {0x84, 0xAE, 0x03}}};
  for (const deltacase &c : cases) {
    runstate rs = freshstate();
    writedelta(rs, c.d);
    EXPECT_EQ(written(rs), c.expected) << "delta " << c.d;
  }
}

// 6 bytes with a one-byte delta, 7 with two, 8 with three.
TEST(notechange, bytesanddeltasizes) {
  // The old key at velocity 0, then after delta 0 the new key; no status byte, so a note-on status
  // must already be running.
  const deltacase cases[] = {{0, {0x00, 0x00, 0, 0, 0x45, 0x78}},
                             {200, {0x81, 0x48, 0x00, 0, 0, 0x45, 0x78}},
                             {71427, {0x84, 0xAE, 0x03, 0x00, 0, 0, 0x45, 0x78}}};
  for (const deltacase &c : cases) {
    runstate rs = freshstate();
    notechange(rs, c.d, 0, 69, 120);
    EXPECT_EQ(written(rs), c.expected) << "delta " << c.d;
  }
  runstate rs = freshstate();
  notechange(rs, 3, 69, 1, 127);
  EXPECT_EQ(written(rs), hexbytes({0x03, 0x45, 0, 0, 0x01, 0x7F}));
}

TEST(headerchunk, headerandtempotrack) {
  runstate rs = freshstate();
  headerchunk(rs);
  tempotrack(rs, 600000, 0);
  EXPECT_EQ(written(rs), headerandtempo());
}

// The program byte is the low eight bits of the answer's value; a value
// that does not fit a data byte is written as 127.
TEST(voiceopening, programbyte) {
  // 300 is 0x12C, whose low byte is 44; -25 gives 231, above 127, so 127.
  const struct {
    int32_t program;
    int byte;
  } cases[] = {{0, 0}, {12, 12}, {127, 127}, {128, 127}, {200, 127}, {300, 44}, {59, 59}, {-25, 127}, {256, 0}, {-256, 0}};
  for (const auto &c : cases) {
    runstate rs = freshstate();
    beginchunk(rs);
    trackname(rs, "A");
    voiceopening(rs, 1, c.program);
    endchunk(rs);
    EXPECT_EQ(written(rs), voicechunk(1, c.byte, {})) << "program " << c.program;
  }
}

TEST(endchunk, lengthfromthebody) {
  runstate rs = freshstate();
  beginchunk(rs);
  trackname(rs, "A");
  drumopening(rs);
  for (int i = 0; i < 100; ++i) notechange(rs, 200, 35, 36, 8);  // 7 bytes each
  endchunk(rs);
  // Chunk header 8, name and drum opening 9, a hundred changes 700, end event 4. The length field
  // leaves out the header's 8.
  EXPECT_EQ(rs.cur - rs.base, 8 + 9 + 700 + 4);
  EXPECT_EQ(bytes(rs.base + 4, rs.base + 8), hexbytes({0, 0, 0x02, 0xC9}));  // 713
}

}  // namespace
