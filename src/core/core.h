// The library's inside: the run state, the options, the working memory of
// a context and the steps of a conversion. Nothing here is installed; the
// public interface is include/ymscore.h.
//
// Data flows one way: an input in, unpacked when it is an archive, its
// register planes found (and masked) by the reader, the key table built
// for its clock, the tracks written from the planes into the output
// through one write cursor, the output out. The options are read by the
// conversion; nothing downstream writes to them. Every buffer belongs to
// the context's workspace: the library has no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ymscore.h"
#include "../ym3/effects.h"
#include "../beat/beat.h"
#include "../voice/drumkind.h"

namespace ymscore {

constexpr int32_t ymcap = YMSCORE_INPUT_LIMIT;   // largest input, as given and as unpacked
constexpr int32_t maxframes = (ymcap - 4) / 14;  // the most frames any input can hold: 1,198,372
// Largest output. The key rules give at most 134 fixed bytes, 27 a frame
// and the names (which share the input with the frames) for any accepted
// input: 32,356,178 bytes at maxframes. The sound rules stay below it too
// (see src/voice/sound.cpp).
constexpr int32_t midcap = YMSCORE_OUTPUT_LIMIT;
// Largest MusicXML score: the same limit, checked as it is written
// (src/musicxml/xml.cpp): a score that would pass it is refused.
constexpr int32_t xmlcap = YMSCORE_OUTPUT_LIMIT;

// What went wrong: the public faults.
enum class fault {
  none = YMSCORE_OK,
  toolarge = YMSCORE_TOO_LARGE,              // larger than ymcap
  unpackslarge = YMSCORE_UNPACKS_LARGE,      // an archive whose member unpacks to more than ymcap
  damagedarchive = YMSCORE_DAMAGED_ARCHIVE,  // bad header, unknown method, truncated data, CRC mismatch, no file member
  damagedym = YMSCORE_DAMAGED_YM,            // a YM5/YM6 header, digidrum, string or register data that runs past the end
  nodump = YMSCORE_NO_DUMP,                  // YMT1, YMT2, MIX1: no register dump
  ym4 = YMSCORE_YM4,                         // the obsolete YM4
  toolong = YMSCORE_TOO_LONG,                // the loops asked for would play more than maxframes frames
  outputlarge = YMSCORE_OUTPUT_LARGE,        // the MIDI file would exceed midcap
  nomemory = YMSCORE_NO_MEMORY,              // the working memory could not be had
  badargument = YMSCORE_BAD_ARGUMENT,        // a null pointer, a short size field, an option out of range
  // Neither a YM file nor an archive, by what its first bytes show (notym:
  // anything else); the same again for an archive's member.
  notym = YMSCORE_NOT_YM,
  notymzip = YMSCORE_NOT_YM_ZIP,
  notymgzip = YMSCORE_NOT_YM_GZIP,
  notym7z = YMSCORE_NOT_YM_7Z,
  notymrar = YMSCORE_NOT_YM_RAR,
  notymtar = YMSCORE_NOT_YM_TAR,
  notymbzip2 = YMSCORE_NOT_YM_BZIP2,
  notymxz = YMSCORE_NOT_YM_XZ,
  notymmidi = YMSCORE_NOT_YM_MIDI,
  holdsnotym = YMSCORE_HOLDS_NOT_YM,  // holdsnotym + k is notym + k inside an archive
  holdsmidi = YMSCORE_HOLDS_MIDI,
};

// The kinds of image the reader tells apart.
enum class ymformat {
  bare = YMSCORE_FORMAT_BARE,  // no known magic: read as the fourteen-plane layout all the same
  ym2 = YMSCORE_FORMAT_YM2,
  ym3 = YMSCORE_FORMAT_YM3,
  ym3b = YMSCORE_FORMAT_YM3B,
  ym5 = YMSCORE_FORMAT_YM5,
  ym6 = YMSCORE_FORMAT_YM6,
};

// Asks for huge pages over the block (src/core/api.cpp).
void advisehuge(void *block, std::size_t bytes);

// A block of memory that grows and is kept: malloc'd, not cleared, so
// that pages never written are never touched.
template <class T>
struct buffer {
  T *data = nullptr;
  std::size_t cap = 0;  // in elements

  buffer() = default;
  buffer(const buffer &) = delete;
  buffer &operator=(const buffer &) = delete;
  ~buffer() { std::free(data); }

  // Room for count elements; the contents are not kept. False when the
  // memory can't be had (the buffer is then empty).
  bool reserve(std::size_t count) {
    if (count <= cap) return true;
    std::free(data);
    data = nullptr;
    cap = 0;
    void *p = std::malloc(count * sizeof(T));
    if (p == nullptr) return false;
    data = static_cast<T *>(p);
    cap = count;
    return true;
  }
  // The same for a block that is written from its start: from 1 MiB on,
  // it lies on 2 MiB borders and asks the system for huge pages, so that
  // its first touch costs one page fault where 512 would be (where the
  // system has no huge pages, nothing changes).
  bool reservelarge(std::size_t count) {
    constexpr std::size_t huge = std::size_t(1) << 21;
    const std::size_t bytes = count * sizeof(T);
    if (count <= cap || bytes < huge / 2) return reserve(count);
    std::free(data);
    data = nullptr;
    cap = 0;
    const std::size_t rounded = (bytes + huge - 1) & ~(huge - 1);
    void *p = nullptr;
    if (posix_memalign(&p, huge, rounded) != 0) return reserve(count);
    advisehuge(p, rounded);
    data = static_cast<T *>(p);
    cap = rounded / sizeof(T);
    return true;
  }
  // The same, keeping the contents where the block moves.
  bool grow(std::size_t count) {
    if (count <= cap) return true;
    void *p = std::realloc(data, count * sizeof(T));
    if (p == nullptr) return false;
    data = static_cast<T *>(p);
    cap = count;
    return true;
  }
};

// A note of the score rules: frames start to end (exclusive), a key and a
// velocity; as an event, start is its frame and end 0 for a note-off, 1
// for a note-on.
struct scorenote {
  int32_t start, end;
  int16_t key, velocity;
};

// A measure of the MusicXML score (src/musicxml/measures.cpp), in ticks.
struct xmlmeasure {
  int32_t start, length;
  int32_t offset;         // ticks of its bar before its start (a pickup's)
  int16_t beats, beattype;
  bool implicit;          // a pickup, or a bar cut short that no signature fits
  uint32_t tempo;         // microseconds a quarter note where the tempo is set; 0 elsewhere
  bool continued;         // too wide for a line: its bar goes on in the next measure, over a line break
};

// A chord of the MusicXML score (src/musicxml/voices.cpp): notes that start
// and end together, in ticks.
struct xmlchord {
  int32_t start, end;
  uint32_t first;  // its first note in the part's list
  uint16_t count;
  uint16_t voice;  // 0 for the first
};

// A note value of a MusicXML voice in a measure, before it is written
// (src/musicxml/document.cpp): a piece of a chord (or a rest), its ties,
// its tremolo and its beams.
struct xmlitem {
  const xmlchord *chord;  // null for a rest
  int32_t length, pos;    // ticks, and its start's ticks from its bar's first
  int32_t actual, normal;
  int32_t stroke;         // a tremolo's strokes; 0 for none
  int8_t type, dots, marks;
  bool stop, start;       // tied from the note before, to the next
  bool tiedfirst;         // the first piece of a chord tied over from the measure before
  bool hidden;
  char beam[3];           // levels 1 to 3: 'b'egin, 'c'ontinue, 'e'nd, 'f'orward or 'k' backward hook, 0 none
  char tuplet;            // a tuplet's bracket: 'b'egins here, 'e'nds here, 'o' both; 0 none
  int8_t tupletunit;      // a bracketed tuplet's unit (its normal type); 0 unbracketed
};

// A pitched head of a MusicXML measure as spelt, and whether it shows an
// accidental (src/musicxml/document.cpp).
struct xmlhead {
  int32_t pos;           // ticks from the bar's first
  char step;             // 'A' to 'G'
  int8_t alter, octave;
  bool fresh;            // struck here, not tied from the note before
  bool shows;            // written with its accidental
};

// The room a part's values struck at one onset of a MusicXML measure take on
// the line, in tenths of a staff space (src/musicxml/linebreaks.cpp): to the
// left of the heads (accidentals, heads put beside the stem) and from their
// left edge on.
struct xmlextent {
  uint32_t measure;
  int32_t pos;  // ticks from the bar's first
  int16_t left, right;
};

// The staff of each measure of a MusicXML part (src/musicxml/clefs.cpp):
// its octave line and clef, and the room its planning works in.
struct xmlstaffplan {
  buffer<int8_t> shift, bass;
  buffer<int8_t> back, crossed;
  buffer<int32_t> counts;
};

// A MusicXML part written on two staves, treble and bass as a piano's
// (src/musicxml/clefs.cpp): the staff of each note, the room its planning
// works in, and the lower staff's notes, chords and plan.
struct xmlgrandplan {
  buffer<int8_t> lower;     // each note of the part: 1 on the lower staff
  buffer<int32_t> costs;    // each measure's cost under each pair of staves
  buffer<int8_t> back, pair, crossed;
  buffer<scorenote> notes;  // the part's notes, the upper staff's first, each in order
  buffer<xmlchord> chords;  // the lower staff's chords
  xmlstaffplan staff;       // the lower staff's clefs and octave lines
};

// The working memory of a context, grown to the largest input it has
// converted and kept for the next.
struct workspace {
  buffer<unsigned char> image;   // an archive's member, unpacked
  buffer<unsigned char> planes;  // fourteen register planes, when the image's own can't be used
  buffer<unsigned char> mid;     // the MIDI file being built
  buffer<uint16_t> codes;        // the sound rules' plane of one channel (src/voice/sound.cpp)
  buffer<unsigned char> players; // what the noise does in each frame, and how loud (src/voice/noise.cpp)
  // What the channels are heard at (src/voice/heard.cpp): each channel's
  // level after the envelope and the samples, n frames a channel; the
  // envelope in each frame and the tone period of its pitch; the voices
  // playing a sample; the hits of the sample drums.
  buffer<unsigned char> levels;
  buffer<unsigned char> envstate;
  buffer<uint16_t> envtone;
  buffer<unsigned char> sampling;
  buffer<int32_t> hitlist;       // four values a hit: frame, voice, key, end
  buffer<uint32_t> samplenotes;  // the hits' events in frame order: frame << 8 | 0x80 for a note-on | key
  // What the reader finds beyond the chip's planes (src/ym3/ym5.cpp): the
  // digidrums started in the dump's frames, and where each sample lies.
  buffer<samplestart> starts;
  buffer<samplespan> spans;
  // The sample drums' keys last found and the attack's window (src/voice/drumkind.cpp):
  // one memo, made at the first sample met and kept from one conversion to the next.
  buffer<samplememo> keymemo;

  // The key tables for the clock they were built for (src/voice/table.cpp).
  int32_t t[4096];       // key number for each tone period
  double pitch[4096];    // exact (fractional) key of each tone period, 0 for period 0
  uint32_t builtfor = 0; // t's clock; 0: none yet (a clock of 0 counts as 2 MHz)
  uint32_t pitchfor = 0; // pitch's clock
  // The exact pitch of each period in 4,096ths of a semitone (src/voice/sound.cpp).
  int32_t finepitch[4096];
  bool finebuilt = false;
  double finefor = 0;    // pitch[1] when finepitch was built: it tells the clock
  // What a note starting at each period begins with (src/voice/sound.cpp),
  // built from finepitch when it is.
  buffer<uint64_t> notestarts;
  bool startsbuilt = false;
  double startsfor = 0;  // finefor when notestarts was built

  // Blocks of the key rules' loops (src/voice/voices.cpp, drums.cpp).
  uint16_t periods[4096];
  unsigned char onsets[4096];
  // A sound track's events, gathered under running status (src/voice/soundevents.h).
  unsigned char eventbytes[512];

  // The beat (src/beat/songbeat.cpp): the note starts, and the tick of
  // each frame where ticks a frame change within the song.
  buffer<onset> onsetlist;
  buffer<double> onsetstrength;  // each onset's strength for the finder
  buffer<unsigned char> beatroom;  // the finder's tables (repeatroom bytes)
  buffer<int32_t> ticks;
  int16_t beatkeys[4096];     // the key of each period as the beat hears it, -1 outside 0 to 127
  uint32_t beatkeysfor = 0;   // the clock (pitchfor) they were made for
  // The score rules' notes of one track and their events (src/voice/score.cpp).
  buffer<scorenote> scorenotes;
  buffer<scorenote> scoreevents;
  // The MusicXML writer (src/musicxml/): the score rules' notes of the three
  // voices and the drums, the measures, one part's chords, the names in UTF-8.
  buffer<scorenote> partnotes[4];
  buffer<xmlmeasure> xmlmeasures;
  buffer<xmlchord> xmlchords;
  buffer<unsigned char> xmltext;
  buffer<int8_t> xmlkeys;      // each measure's key signature
  buffer<int64_t> xmlweights;  // the note length of each pitch class in each measure
  xmlstaffplan xmlstaff;       // one part's clefs and octave lines
  xmlgrandplan xmlgrand;       // a part's second staff, where it has one
  buffer<xmlitem> xmlitems;    // one measure's values of a part, voice after voice
  buffer<xmlhead> xmlheads;    // their pitched heads, in the order written
  buffer<uint32_t> xmlorder;   // the heads in order of time
  buffer<xmlextent> xmlextents; // the room each part's values take on the line, onset by onset
};

// Everything one conversion reads or advances.
struct runstate {
  workspace *ws = nullptr;
  // The input: what the caller gave, or the archive's member unpacked.
  const unsigned char *image = nullptr;
  int32_t len = 0;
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
  bool fourbit = false;                 // the samples are chip levels, one a byte (attribute bit 2)
  int32_t starts = 0;                   // digidrums started in the dump, in ws->starts
  // Shares of the dump's frames, 0 to 1, for ymscore_inspect (src/voice/heard.cpp):
  // a channel sounding through the envelope with its tone on; a pure
  // buzzer; a voice playing a sample.
  double envelopeshare = 0, buzzershare = 0, sampleshare = 0;
  // What the channels are heard at (src/voice/heard.cpp): the level
  // planes as the tracks read them (0 to 15, bit 4 where the envelope
  // buzzes), and whether ws->envtone holds the buzzes' tones.
  const unsigned char *heard[3] = {};
  bool buzzes = false;
  bool soundplanes = false;  // ws->codes holds the three channels' codes planes (src/voice/sound.cpp)
  int32_t hits = 0;                     // hits of the sample drums in ws->hitlist
  int32_t hitevents = 0;                // their events in ws->samplenotes
  int32_t drums[5] = {};                // the noise rule's hits by kind, for ymscore_inspect (countdrums)
  const char *name = "", *author = "", *comment = "";  // NUL-terminated, as stored
  // The MIDI writer's state.
  unsigned char *base = nullptr;        // the output's first byte
  unsigned char *end = nullptr;         // one past the room made for it
  unsigned char *cur = nullptr;         // write cursor: next free byte
  unsigned char *lenpos = nullptr;      // length field of the open track chunk
  bool full = false;                    // a write found no room: the output is refused
  // The time of the file (src/beat/songbeat.cpp): ticks a quarter note, and
  // the tick of each frame 0 to n where they are not the frame itself.
  int32_t division = 32;
  const int32_t *ticks = nullptr;
  beatfound beat;                       // what the notes show; beat.found false: none
  bool beatread = false;                // the beat was looked for
  int32_t scorestruck = -1;             // notes of a MusicXML score; -1 for a MIDI file (counted from it)
};

// The tick of frame i.
inline int32_t tickof(const runstate &rs, int32_t i) { return rs.ticks != nullptr ? rs.ticks[i] : i; }
// The tick of a frame that rs.beat names (the downbeat, the pickup): where
// the rows are not whole frames, those count ticks already.
inline int32_t beattick(const runstate &rs, int32_t x) { return rs.beat.parts > 1 ? x : tickof(rs, x); }
// The ticks of the frames frames before frame i.
inline int32_t ticksto(const runstate &rs, int32_t i, int32_t frames) {
  return rs.ticks != nullptr ? rs.ticks[i] - rs.ticks[i - frames] : frames;
}
// The same for a track loop: it runs loop with a function of (i, frames)
// that gives those ticks, one for a tick a frame (the usual case, which
// then pays nothing for the map) and one reading the map. The map is held
// in the function, not read through rs: the loop's byte stores could
// alias rs.
template <class Loop>
void withticks(const runstate &rs, Loop &&loop) {
  if (rs.ticks == nullptr) {
    loop([](int32_t, int32_t frames) { return frames; });
  } else {
    const int32_t *const ticks = rs.ticks;
    loop([ticks](int32_t i, int32_t frames) { return ticks[i] - ticks[i - frames]; });
  }
}

enum class drumrule { none, classic, noise };  // no hits; mixer bit set (the dialogue's); noise on
enum class temporule { classic, frames, beat }; // 30,000,000 / R or 32,000,000 / R us per quarter note; the song's beat
enum class noterule { keys, sound, score };     // a note per key change (the dialogue's); notes follow the sound; for a score
enum class outputformat { midi, musicxml };     // a Standard MIDI File; a MusicXML score

// The choices of one conversion, read by it.
struct options {
  int32_t program[3] = {80, 80, 80};   // program numbers of channels A, B, C; the low 8 bits reach the file
  drumrule drums = drumrule::none;
  temporule tempo = temporule::beat;
  bool release = true;                 // release the last notes at the end of the dump
  noterule notes = noterule::sound;
  int32_t loops = 1;                   // times the dump is played (1 or more)
  unsigned voices = 7;                 // bit c set: channel c gets notes
  int32_t beat = 0;                    // frames a quarter note under the beat rule; 0: found from the notes
  int32_t meter = 0;                   // quarter notes a bar under the beat rule; 0: found
  outputformat output = outputformat::midi;
  bool bare = false;                   // an input without a YM magic is read as a bare dump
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

// The input (src/core/input.cpp): size bytes at data become the image,
// unpacked into the workspace when they are an LHA archive.
fault openimage(runstate &rs, const unsigned char *data, std::size_t size);

// LHA archives (src/lha/unpack.cpp).
bool isarchive(const unsigned char *image, int32_t size);  // bytes 2 to 6 are -lh?- or -lz?-
// The first regular file member of the archive into out, grown to hold
// it, capacity bytes at most; *length is its size. fault::unpackslarge,
// fault::damagedarchive or fault::nomemory.
fault unpack(const unsigned char *archive, int32_t size, buffer<unsigned char> &out, int32_t capacity, int32_t *length);

// Register-dump input (src/ym3/). readdump tells the format from the image
// and fills the reader's part of the run state; planes hold masked values
// where the format carries effect bits.
// Without bare, an image with no YM magic is refused with what its first
// bytes look like (fault::notym..., or fault::holds... for an archive's
// member); with it, it is read as the fourteen-plane layout.
fault readdump(runstate &rs, bool bare = true);
// What an image without a YM magic looks like: fault::notym, or the kind of
// file its first bytes show (src/ym3/ym3.cpp).
fault notymkind(const unsigned char *image, int32_t len);
void findstreams(runstate &rs);        // the fourteen-plane layout (ym3.cpp)
fault readym5(runstate &rs);           // YM5! and YM6! (ym5.cpp)
fault playloops(runstate &rs, int32_t loops);  // n = the frames of that many passes (loops.cpp)
const char *formatname(ymformat f);    // "YM2", "YM3", "YM3b", "YM5", "YM6", or "none" for a bare dump

// Standard MIDI file writer (src/midi/smf.cpp). startoutput makes room for
// size bytes in the workspace and points the cursor at it.
bool startoutput(runstate &rs, std::size_t size);
void headerchunk(runstate &rs);                       // MThd: format 1, five tracks, 32 ticks
void headerchunk(runstate &rs, int tracks, int32_t division);
void settracks(runstate &rs, int tracks);             // the header's track count, after the tracks
// Names, time signature 3/4, tempo, end at tick end. The names the classic
// way, or (forscore) as score editors read them.
void tempotrack(runstate &rs, uint32_t tempo, int32_t end, bool forscore = false);
uint32_t tempoof(const runstate &rs, temporule rule); // microseconds per quarter note (classic, frames)
uint32_t beattempo(const runstate &rs, int32_t beat); // microseconds per quarter note of beat frames (ticks, rs.beat.parts a frame)
// The tempo track of rs.beat: names, the bars' signatures and the tempos
// at their ticks, the end at tick end.
void beattrack(runstate &rs, int32_t end, bool forscore);
// After all the tracks: where the first note of the voices comes after
// tick 0, an empty text event at its tick in the tempo track, which score
// editors need to show the names written for them as title and composer.
void namecue(runstate &rs);

// The song's beat (src/beat/songbeat.cpp): found from the notes (or forced
// by opt.beat, opt.meter) into rs.beat, with the division and the ticks of
// the frames that follow. Needs the key table; false without the memory.
bool findsongbeat(runstate &rs, const options &opt);
void beginchunk(runstate &rs);
void trackname(runstate &rs, const char *name);
void voiceopening(runstate &rs, int ch, int32_t program);  // program change, opening note-on
void drumopening(runstate &rs);                            // opening note-on on channel 9
void writedelta(runstate &rs, int32_t d);
void putbytes(runstate &rs, const unsigned char *bytes, int count);
void notechange(runstate &rs, int32_t d, int old, int key, int velocity);
// The same at p, in room made for it (at most eight bytes); returns the
// byte after it. For loops that keep the cursor in a register and make
// room once for many events (roomfor).
inline unsigned char *putnotechange(unsigned char *p, int32_t d, int old, int key, int velocity) {
  // A delta in frames never exceeds maxframes (below 2^21): three bytes at
  // most; at up to 127 ticks a frame, four. Nearly every one takes one
  // byte, which makes the event six bytes long.
  if (d > 127) {
    if (d > 2097151) *p++ = static_cast<unsigned char>(((d >> 21) & 0x7F) | 0x80);
    if (d > 16383) *p++ = static_cast<unsigned char>(((d >> 14) & 0x7F) | 0x80);
    *p++ = static_cast<unsigned char>(((d >> 7) & 0x7F) | 0x80);
  }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Two stores where there would be six: delta, old, 0, 0, then key and
  // velocity (data bytes all).
  const uint32_t head = uint32_t(d & 0x7F) | uint32_t(old) << 8;
  const uint16_t tail = static_cast<uint16_t>(unsigned(key) | unsigned(velocity) << 8);
  std::memcpy(p, &head, sizeof head);
  std::memcpy(p + 4, &tail, sizeof tail);
#else
  p[0] = static_cast<unsigned char>(d & 0x7F);
  p[1] = static_cast<unsigned char>(old);
  p[2] = 0;
  p[3] = 0;
  p[4] = static_cast<unsigned char>(key);
  p[5] = static_cast<unsigned char>(velocity);
#endif
  return p + 6;
}
// Whether count bytes fit at the cursor; marks the output full when not.
inline bool roomfor(runstate &rs, std::size_t count) {
  if (count <= std::size_t(rs.end - rs.cur)) return true;
  rs.full = true;
  return false;
}
void endchunk(runstate &rs);                 // end of track at delta 0, and the chunk's length
void endchunkafter(runstate &rs, int32_t d); // the same at delta d
// Under the running note-on status, releases key at delta d when it was
// struck with a velocity above 0; returns the ticks left to the track's
// end (0 after a release, d otherwise).
int32_t releaselast(runstate &rs, int32_t d, int key, int velocity);
unsigned char databyte(int32_t value);  // a MIDI data byte has no top bit: its low 8 bits, 127 above 127
// The notes struck in a MIDI file the writer made: its note-ons with a
// velocity above 0. Counted from the bytes when asked for, so that the
// track loops count nothing.
int32_t notesin(const unsigned char *midi, std::size_t size);

// Voice mapping (src/voice/).
// t and, unless pitches is false, pitch for a chip at clock Hz (0 counts as 2,000,000).
void buildtable(workspace &ws, uint32_t clock, bool pitches = true);
// The key rules. With release, the last struck note (velocity above 0) is
// released at frame n. Each returns the ticks from its last event to
// frame n, the delta that would end the track at tick n.
int32_t voicetrack(runstate &rs, int ch, bool release);
int32_t drumtrack(runstate &rs, drumrule rule, bool release);
// The sound rules (src/voice/sound.cpp, src/voice/noise.cpp): everything
// after a track's name, its end included, which comes at tick n for every
// track. A channel not enabled keeps only its opening events.
void soundtrack(runstate &rs, int ch, int32_t program, bool enabled);
// The planes they work in, for n frames, hear() included; false without
// the memory.
bool soundroom(runstate &rs);
// The drums; onrows: each hit's start and end moved to the nearest row of
// the beat, as the score rules place notes. With into (and onrows), the
// hits are not written: they are kept (keepnotes) in into, *kept of them,
// for another writer; false then without the memory.
bool noisetrack(runstate &rs, bool enabled, bool onrows = false, buffer<scorenote> *into = nullptr,
                std::size_t *kept = nullptr);
// The drum hits of the noise rule by kind (bass drum, snare, closed hi-hat,
// open hi-hat, crash cymbal), sample drums included, over the frames
// played, in the planes soundroom() makes (src/voice/noise.cpp).
constexpr int drumkinds = 5;
void countdrums(const runstate &rs, int32_t counts[drumkinds]);
// What each channel is heard at in each of the n frames played, in the
// workspace's planes (src/voice/heard.cpp): the envelope's level for a
// channel in envelope mode, silence while the voice plays a sample, the
// hits of the sample drums; with shares, the shares of the dump's frames
// too. False without the memory.
bool hear(runstate &rs, bool shares = false);
// The score rules (src/voice/score.cpp): the sound rules' notes made to
// read in a score. scorenotes gathers channel ch's notes into out (none
// when it is not enabled), kept as keepnotes keeps them, *total of them;
// scoretrack writes them as a track, like soundtrack. False without the
// memory.
bool scorenotes(runstate &rs, int ch, bool enabled, buffer<scorenote> &out, std::size_t *total);
bool scoretrack(runstate &rs, int ch, int32_t program, bool enabled);
// The notes of a track as the writers take them: in order of key, then of
// start, each key's notes cut where the next of that key starts, empty ones
// left out; returns how many are kept at the front.
std::size_t keepnotes(scorenote *notes, std::size_t count);
// The frame of the row of the beat nearest frame i (0 to n), and the first
// row after frame i; without a beat, rows of eight frames (sixteenths of
// the plain tempo, a frame a tick and 32 ticks a quarter note).
int32_t rowat(const runstate &rs, int32_t i);
int32_t rowafter(const runstate &rs, int32_t i);
// The tick of frame i as the score writes it: where the rows are not whole
// frames, a row's frame (the first at or after its line) is written at
// the line itself, the end of the song at its tick.
int32_t scoretick(const runstate &rs, int32_t i);
// Kept notes of one channel (status 0x90 + channel) written in frame order
// (src/midi/scorenotes.cpp); *struck counts them. False without the memory.
bool writenotes(runstate &rs, unsigned char status, const scorenote *notes, std::size_t count, int32_t *struck);
// The most bytes the sound rules write for one frame, over all four tracks
// (sixteen for each voice, six for the noise's drums, a long delta paid for
// by the frames without events before it), and for each hit of a sample
// drum (a note-on and a note-off of three bytes each), beside fixed bytes
// under 4,096: the conversion refuses (fault::outputlarge) what could
// outgrow midcap. Where ticks are several a frame, each track may add a
// byte a frame to its deltas. The score rules write less (see
// src/voice/score.cpp).
constexpr int32_t soundframebytes = 54;
constexpr int32_t samplehitbytes = 6;
// The most bytes the key rules write: the fixed bytes, 27 a frame, the
// releases and the names, which can't reach midcap. Their loops make room
// a block of 4,096 frames at a time for the most a block's events could
// take (27 bytes a frame at most), so the output is given keyslack bytes
// more.
constexpr int32_t keyframebytes = 27;
constexpr int32_t keyslack = 131072;

// The MusicXML score of the score rules' notes at rs.base (src/musicxml/),
// after the beat: returns its size, or a fault (outputlarge, nomemory) with 0.
int32_t writemusicxml(runstate &rs, const options &opt, fault *why);

// From the read dump to the finished bytes at rs.base (src/core/convert.cpp):
// the loops, the key table, the five tracks. Returns the number of bytes
// written, or a fault (toolong, outputlarge, nomemory) with 0.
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

}  // namespace ymscore
