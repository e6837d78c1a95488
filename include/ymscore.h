// Shared buffers, the run state, the options and the operations of the
// converter.
//
// Data flows one way: a file in, unpacked when it is an archive, its
// register planes found (and masked) by the reader, the key table built
// for its clock, the tracks written from the planes into midbuf through one
// write cursor, midbuf out. The options are read by the conversion; nothing
// downstream writes to them.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t ymcap = 16777216;   // largest input, as read and as unpacked
constexpr int32_t maxframes = (ymcap - 4) / 14;  // the most frames any input can hold: 1,198,372
// Largest output. The key rules give at most 134 fixed bytes, 27 a frame
// and the names (which share the input with the frames) for any accepted
// input: 32,356,178 bytes at maxframes. The sound rules stay below it too
// (see src/voice/sound.cpp).
constexpr int32_t midcap = 67108864;
constexpr int answercap = 4096;       // an answer of up to 4,095 characters

extern unsigned char ymbuf[ymcap];    // image of the input file, unpacked
extern int32_t len;                   // bytes of the image
extern unsigned char packbuf[ymcap];  // an archive as read, before it is unpacked into ymbuf
extern unsigned char planes[ymcap];   // fourteen register planes, when the image's own can't be used
extern unsigned char midbuf[midcap];  // the MIDI file being built
extern int32_t t[4096];               // key number for each tone period
extern double pitch[4096];            // exact (fractional) key of each tone period, 0 for period 0

// What went wrong with one file. The dialogue and the command line each
// word it their own way (src/driver/messages.cpp).
enum class fault {
  none,
  cannotopen,      // the input does not exist or may not be read
  cannotread,      // it opens but can't be read (a folder, a read error)
  toolarge,        // larger than ymcap
  unpackslarge,    // an archive whose member unpacks to more than ymcap
  damagedarchive,  // bad header, unknown method, truncated data, CRC mismatch, no file member
  damagedym,       // a YM5/YM6 header, digidrum, string or register data that runs past the end
  nodump,          // YMT1, YMT2, MIX1: no register dump
  ym4,             // the obsolete YM4
  toolong,         // the loops asked for would play more than maxframes frames
  outputlarge,     // the MIDI file would exceed midcap (no accepted input reaches it with the key rules)
  saveopen,        // the output can't be created
  savewrite,       // writing the output failed
};

// The kinds of image the reader tells apart.
enum class ymformat {
  ym2, ym3, ym3b,  // the fourteen-plane layout with its magic
  bare,            // anything else: read as the fourteen-plane layout all the same
  ym5, ym6,
};

// Everything one conversion reads or advances, owned by the driver.
struct runstate {
  // What the reader finds.
  ymformat format = ymformat::bare;
  bool packed = false;                  // the input was an LHA archive
  int32_t n = 0;                        // frame count (after loops, what the tracks play)
  int32_t frames = 0;                   // frame count of the dump itself
  const unsigned char *reg[14] = {};    // register k's value in frame i is reg[k][i], 0 <= i < n
  uint32_t clock = 2000000;             // chip clock in Hz, as the header gives it (0 kept as 0)
  uint32_t rate = 50;                   // frame rate in Hz, as the header gives it (0 kept as 0)
  int32_t loop = 0;                     // loop frame, 0 when the file has none or it lies past the end
  int32_t digidrums = 0;                // digidrum count
  const char *name = "", *author = "", *comment = "";  // NUL-terminated, as stored
  // The MIDI writer's state.
  unsigned char *cur = midbuf;          // write cursor: next free byte of midbuf
  unsigned char *lenpos = nullptr;      // length field of the open track chunk
  int32_t notes = 0;                    // notes struck (velocity above 0), for the verbose line
};

enum class drumrule { none, classic, noise };  // no hits; mixer bit set (the dialogue's); noise on
enum class temporule { classic, frames };      // 30,000,000 / R or 32,000,000 / R us per quarter note
enum class noterule { keys, sound };           // a note per key change (the dialogue's); notes follow the sound

// The choices of one run, filled by the dialogue or the command line and
// read by the conversion.
struct options {
  int32_t program[3] = {80, 80, 80};   // program numbers of channels A, B, C; the low 8 bits reach the file
  drumrule drums = drumrule::none;
  temporule tempo = temporule::frames;
  bool release = true;                 // release the last notes at the end of the dump
  noterule notes = noterule::sound;
  int32_t loops = 1;                   // times the dump is played (1 or more)
  unsigned voices = 7;                 // bit c set: channel c gets notes
};

// The dialogue's rules: what the six answers choose, everything else as it
// always was.
inline options classicoptions() {
  options o;
  o.drums = drumrule::none;
  o.tempo = temporule::classic;
  o.release = false;
  o.notes = noterule::keys;
  return o;
}

// Dialogue (src/driver/dialogue.cpp).
void readanswer(std::FILE *in, char *answer);
int32_t programnumber(const char *answer);
int readkey(std::FILE *in);
int dialogue();  // the whole dialogue: six answers, one conversion

// The command line (src/cli/): ymscore [OPTION]... FILE...
int commandline(int argc, char **argv);

// The words of each fault (src/driver/messages.cpp): the dialogue's line,
// a printf format with one %s for the path, and the command line's phrase.
const char *dialoguemessage(fault f);
const char *faultphrase(fault f);

// Single-key read from a terminal (src/driver/terminal.cpp). False when
// the terminal can't be switched; *key is EOF when the terminal ended.
bool terminalkey(int fd, int *key);

// Whole-file load and save (src/driver/files.cpp). loadfile reads path,
// or standard input when path is null, into ymbuf and sets len; an LHA
// archive is unpacked there. savefile writes path, or standard output when
// path is null; the path holds the earlier file or the complete new one.
fault loadfile(const char *path, runstate &rs);
fault openimage(runstate &rs, int32_t size);  // size bytes read into ymbuf become the image
fault savefile(const char *path, const unsigned char *data, int32_t length);

// LHA archives (src/lha/unpack.cpp).
bool isarchive(const unsigned char *image, int32_t size);  // bytes 2 to 6 are -lh?- or -lz?-
// The first regular file member of the archive into out (capacity bytes);
// *length is its size. fault::unpackslarge or fault::damagedarchive.
fault unpack(const unsigned char *archive, int32_t size, unsigned char *out, int32_t capacity, int32_t *length);

// Register-dump input (src/ym3/). readdump tells the format from the image
// in ymbuf and fills the reader's part of the run state; planes hold
// masked values where the format carries effect bits.
fault readdump(runstate &rs);
void findstreams(runstate &rs);        // the fourteen-plane layout (ym3.cpp)
fault readym5(runstate &rs);           // YM5! and YM6! (ym5.cpp)
fault playloops(runstate &rs, int32_t loops);  // n = the frames of that many passes (loops.cpp)
const char *formatname(ymformat f);    // "YM2", "YM3", "YM3b", "YM5", "YM6", or "none" for a bare dump

// Standard MIDI file writer (src/midi/smf.cpp).
void headerchunk(runstate &rs);                       // MThd: format 1, five tracks, 32 ticks
void tempotrack(runstate &rs, uint32_t tempo, int32_t end);  // names, time signature, tempo, end at tick end
uint32_t tempoof(const runstate &rs, temporule rule); // microseconds per quarter note
void beginchunk(runstate &rs);
void trackname(runstate &rs, const char *name);
void voiceopening(runstate &rs, int ch, int32_t program);  // program change, opening note-on
void drumopening(runstate &rs);                            // opening note-on on channel 9
void writedelta(runstate &rs, int32_t d);
void putbytes(runstate &rs, const unsigned char *bytes, int count);
void notechange(runstate &rs, int32_t d, int old, int key, int velocity);
void endchunk(runstate &rs);                 // end of track at delta 0, and the chunk's length
void endchunkafter(runstate &rs, int32_t d); // the same at delta d
// Under the running note-on status, releases key at delta d when it was
// struck with a velocity above 0; returns the frames left to the track's
// end (0 after a release, d otherwise).
int32_t releaselast(runstate &rs, int32_t d, int key, int velocity);
unsigned char databyte(int32_t value);  // a MIDI data byte has no top bit: its low 8 bits, 127 above 127

// Voice mapping (src/voice/).
void buildtable(uint32_t clock);   // t and pitch for a chip at clock Hz (0 counts as 2,000,000)
// The key rules. With release, the last struck note (velocity above 0) is
// released at frame n. Each returns the frames from its last event to
// frame n, the delta that would end the track at tick n.
int32_t voicetrack(runstate &rs, int ch, bool release);
int32_t drumtrack(runstate &rs, drumrule rule, bool release);
// The sound rules (src/voice/sound.cpp, src/voice/noise.cpp): everything
// after a track's name, its end included, which comes at tick n for every
// track. A channel not enabled keeps only its opening events.
void soundtrack(runstate &rs, int ch, int32_t program, bool enabled);
void noisetrack(runstate &rs, bool enabled);
// The most bytes the sound rules write for one frame, over all four tracks
// (sixteen for each voice, six for the drums, a long delta paid for by the
// frames without events before it), beside fixed bytes under 4,096: the
// conversion refuses (fault::outputlarge) what could outgrow midbuf.
constexpr int32_t soundframebytes = 54;

// From the read dump to the finished bytes in midbuf (src/driver/convert.cpp):
// the loops, the key table, the five tracks. Returns the number of bytes
// written, or a fault (toolong, outputlarge) with 0.
int32_t convert(runstate &rs, const options &opt, fault *why);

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
