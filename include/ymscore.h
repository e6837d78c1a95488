// Shared buffers, the run state and the operations of the converter.
//
// Data flows one way: answers and the input image in, the register streams
// and the key table read by the track writers, bytes appended to midbuf
// through one write cursor, midbuf out.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t ymcap = 1000000;   // largest input accepted
constexpr int32_t midcap = 2000000;  // largest output: 134 + 27 x 71,428 fits
constexpr int answercap = 4096;      // an answer of up to 4,095 characters

extern unsigned char ymbuf[ymcap];   // image of the input file
extern int32_t len;                  // bytes of it that were read
extern unsigned char midbuf[midcap]; // the MIDI file being built
extern int32_t t[4096];              // key number for each tone period

// Everything one conversion reads or advances, owned by the driver.
struct runstate {
  int32_t n = 0;                        // frame count
  const unsigned char *reg[14] = {};    // register k's value in frame i is reg[k][i]
  unsigned char *cur = midbuf;          // write cursor: next free byte of midbuf
  unsigned char *lenpos = nullptr;      // length field of the open track chunk
};

// Dialogue (src/driver/dialogue.cpp).
void readanswer(std::FILE *in, char *answer);
int32_t programnumber(const char *answer);
int readkey(std::FILE *in);

// Single-key read from a terminal (src/driver/terminal.cpp). False when
// the terminal can't be switched; *key is EOF when the terminal ended.
bool terminalkey(int fd, int *key);

// Whole-file load and save (src/driver/files.cpp).
int loadfile(const char *path, unsigned char *buffer, int32_t capacity);
int savefile(const char *path, const unsigned char *data, int32_t length);

// Register-dump input (src/ym3/ym3.cpp).
void findstreams(runstate &rs);

// Standard MIDI file writer (src/midi/smf.cpp).
void headerchunk(runstate &rs);
void beginchunk(runstate &rs);
void voiceopening(runstate &rs, int ch, int32_t program);
void drumopening(runstate &rs);
void writedelta(runstate &rs, int32_t d);
void notechange(runstate &rs, int32_t d, int old, int key, int velocity);
void endchunk(runstate &rs);

// Voice mapping (src/voice/).
void buildtable();
void voicetrack(runstate &rs, int ch);
void drumtrack(runstate &rs, bool enabled);

// Steps 7 to 9 of a run: from the loaded image to the finished bytes in
// midbuf (src/driver/convert.cpp). Returns the number of bytes written.
int32_t convert(runstate &rs, const int32_t program[3], bool drums);

// Velocity of an amplitude value: eight per step, capped at 127 (bit 4 is
// the chip's envelope mode and always plays loud).
constexpr int velocity(unsigned amplitude) { return amplitude >= 16 ? 127 : int(amplitude) * 8; }

// A value for each byte, so that the track loops look a value up.
struct bytetable {
  unsigned char v[256];
};

// The velocity of every amplitude byte.
constexpr bytetable velocitytable() {
  bytetable table{};
  for (unsigned a = 0; a < 256; ++a) table.v[a] = static_cast<unsigned char>(velocity(a));
  return table;
}
inline constexpr bytetable velocities = velocitytable();
