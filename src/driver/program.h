// What the two programs on the library share, the dialogue and the command
// line: the files they read and write, the words of each fault, the
// answers and the drum key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ymscore.h"

constexpr int answercap = 4096;  // an answer of up to 4,095 characters

// What went wrong with one file: the library's faults, and those of the
// files around it.
enum class fault {
  none,
  cannotopen,      // the input does not exist or may not be read
  cannotread,      // it opens but can't be read (a folder, a read error)
  toolarge,        // larger than YMSCORE_INPUT_LIMIT
  unpackslarge,    // an archive whose member unpacks to more than that
  damagedarchive,  // bad header, unknown method, truncated data, CRC mismatch, no file member
  damagedym,       // a YM5/YM6 header, digidrum, string or register data that runs past the end
  nodump,          // YMT1, YMT2, MIX1: no register dump
  ym4,             // the obsolete YM4
  toolong,         // the loops asked for would play more than YMSCORE_FRAME_LIMIT frames
  outputlarge,     // the MIDI file would exceed YMSCORE_OUTPUT_LIMIT
  nomemory,        // the library could not have its working memory
  badargument,     // the library refused the options
  saveopen,        // the output can't be created
  savewrite,       // writing the output failed
  // Not a YM file: the first of the library's refusals YMSCORE_NOT_YM to
  // YMSCORE_HOLDS_MIDI, which follow it in their order (notymfault).
  notym,
};

// The library's refusal of an input that is not a YM file, and back.
constexpr int notymfaults = YMSCORE_HOLDS_MIDI - YMSCORE_NOT_YM + 1;
inline bool isnotym(fault f) { return int(f) >= int(fault::notym) && int(f) < int(fault::notym) + notymfaults; }
inline ymscore_fault notymfault(fault f) { return ymscore_fault(YMSCORE_NOT_YM + int(f) - int(fault::notym)); }

fault fromlibrary(ymscore_fault f);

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

// A file's bytes as read, kept from one file to the next.
struct filebytes {
  unsigned char *data = nullptr;
  std::size_t size = 0;  // bytes read
  std::size_t cap = 0;
  filebytes() = default;
  filebytes(const filebytes &) = delete;
  filebytes &operator=(const filebytes &) = delete;
  ~filebytes() { std::free(data); }
};

// Whole-file load and save (src/driver/files.cpp). loadfile reads path,
// or standard input when path is null, into in: at most one byte more than
// the library takes, so that a longer file shows. savefile writes path, or
// standard output when path is null; the path holds the earlier file or the
// complete new one. A new file is written unnamed and named once complete
// where the folder allows it, else under a temporary name renamed to path.
fault loadfile(const char *path, filebytes &in);
// fresh: nothing was at path when last looked at, so that the new file is
// tried there before any link is followed.
fault savefile(const char *path, const unsigned char *data, std::size_t length, bool fresh = false);
// Waits for the saves of other threads to rename or remove their temporary
// files, and has every later save fail without one: before the process is
// let end by a signal. (A new file written unnamed is gone with the process
// or named complete.)
void stopsaves();

// A file from its path to the library's reader: loaded, then read (and
// unpacked) by ymscore_inspect into info, or converted by ymscore_convert
// into *midi and *size. The fault is the load's or the library's. Each
// thread keeps its own bytes; the save may run on several threads at once.
fault inspectfile(ymscore_context *z, const char *path, const ymscore_options *opt, ymscore_info *info);
fault convertfile(ymscore_context *z, const char *path, const ymscore_options *opt, const unsigned char **midi,
                  std::size_t *size);
