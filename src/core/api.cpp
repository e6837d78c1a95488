// The public interface: a context that owns the working memory, and the
// calls that read and convert an input with it.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core.h"

struct ymscore_context {
  ymscore::workspace ws;
  ymscore::runstate rs;   // the last call's facts
  bool read = false;      // the reader's part of rs holds
  bool converted = false; // and the conversion's
  mutable ymscore_section sections[ymscore::maxsections];  // the beat's, as ymscore_info shows them
};

namespace ymscore {

void advisehuge([[maybe_unused]] void *block, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(block, bytes, MADV_HUGEPAGE);
#endif
}

namespace {

// Whether the caller's struct is long enough to hold the field.
#define COVERS(s, type, field) ((s)->size >= offsetof(type, field) + sizeof((s)->field))

// The caller's options as the conversion reads them; false when one is out
// of range. Fields its size does not cover keep their defaults.
bool optionsof(const ymscore_options *o, options *out) {
  options opt;
  if (o != nullptr) {
    if (o->size < sizeof(size_t)) return false;
    if (COVERS(o, ymscore_options, program))
      for (int k = 0; k < 3; ++k) opt.program[k] = o->program[k];
    if (COVERS(o, ymscore_options, notes)) {
      if (o->notes == YMSCORE_NOTES_KEYS) opt.notes = noterule::keys;
      else if (o->notes == YMSCORE_NOTES_SOUND) opt.notes = noterule::sound;
      else if (o->notes == YMSCORE_NOTES_SCORE) opt.notes = noterule::score;
      else return false;
    }
    if (COVERS(o, ymscore_options, drums)) {
      if (o->drums == YMSCORE_DRUMS_NONE) opt.drums = drumrule::none;
      else if (o->drums == YMSCORE_DRUMS_CLASSIC) opt.drums = drumrule::classic;
      else if (o->drums == YMSCORE_DRUMS_NOISE) opt.drums = drumrule::noise;
      else return false;
    }
    if (COVERS(o, ymscore_options, tempo)) {
      if (o->tempo == YMSCORE_TEMPO_CLASSIC) opt.tempo = temporule::classic;
      else if (o->tempo == YMSCORE_TEMPO_FRAMES) opt.tempo = temporule::frames;
      else if (o->tempo == YMSCORE_TEMPO_BEAT) opt.tempo = temporule::beat;
      else return false;
    }
    if (COVERS(o, ymscore_options, release)) opt.release = o->release != 0;
    if (COVERS(o, ymscore_options, loops)) {
      if (o->loops < 1) return false;
      opt.loops = o->loops;
    }
    if (COVERS(o, ymscore_options, voices)) opt.voices = o->voices & 7;
    if (COVERS(o, ymscore_options, beat)) {
      if (o->beat < 0 || o->beat > 32767) return false;
      opt.beat = o->beat;
    }
    if (COVERS(o, ymscore_options, meter)) {
      if (o->meter < 0 || o->meter > 255) return false;
      opt.meter = o->meter;
    }
    if (COVERS(o, ymscore_options, output)) {
      if (o->output == YMSCORE_OUTPUT_MIDI) opt.output = outputformat::midi;
      else if (o->output == YMSCORE_OUTPUT_MUSICXML) opt.output = outputformat::musicxml;
      else return false;
    }
    // A caller built before the field read anything as a bare dump.
    opt.bare = COVERS(o, ymscore_options, bare) ? o->bare != 0 : true;
    // A score has no place for the classic drum rule's hits, which are not
    // on the rows.
    if (opt.output == outputformat::musicxml && opt.drums == drumrule::classic) return false;
  }
  *out = opt;
  return true;
}

void publicoptions(const options &opt, ymscore_options *o) {
  *o = ymscore_options{};
  o->size = sizeof(ymscore_options);
  for (int k = 0; k < 3; ++k) o->program[k] = opt.program[k];
  o->notes = opt.notes == noterule::keys    ? YMSCORE_NOTES_KEYS
             : opt.notes == noterule::sound ? YMSCORE_NOTES_SOUND
                                            : YMSCORE_NOTES_SCORE;
  o->drums = opt.drums == drumrule::none ? YMSCORE_DRUMS_NONE
             : opt.drums == drumrule::classic ? YMSCORE_DRUMS_CLASSIC
                                              : YMSCORE_DRUMS_NOISE;
  o->tempo = opt.tempo == temporule::classic  ? YMSCORE_TEMPO_CLASSIC
             : opt.tempo == temporule::frames ? YMSCORE_TEMPO_FRAMES
                                              : YMSCORE_TEMPO_BEAT;
  o->beat = opt.beat;
  o->meter = opt.meter;
  o->release = opt.release ? 1 : 0;
  o->loops = opt.loops;
  o->voices = opt.voices;
  o->output = opt.output == outputformat::midi ? YMSCORE_OUTPUT_MIDI : YMSCORE_OUTPUT_MUSICXML;
  o->bare = opt.bare ? 1 : 0;
}

// The input read into the context's run state, facts forgotten first.
fault readinput(ymscore_context *z, const void *input, std::size_t size, bool bare) {
  z->read = z->converted = false;
  z->rs = runstate();
  z->rs.ws = &z->ws;
  static const unsigned char nothing[1] = {0};
  const auto *data = input != nullptr ? static_cast<const unsigned char *>(input) : nothing;
  fault f = openimage(z->rs, data, size);
  if (f == fault::none) f = readdump(z->rs, bare);
  if (f == fault::none) z->read = true;
  return f;
}

// A call refused for its arguments reads nothing: the facts of the call
// before are forgotten, so that lastinfo never tells another input's.
ymscore_fault refused(ymscore_context *z) {
  z->read = z->converted = false;
  return YMSCORE_BAD_ARGUMENT;
}

// The facts into the caller's struct, as far as its size goes.
void describe(const ymscore_context *z, ymscore_info *info) {
  ymscore_info all{};
  const runstate &rs = z->rs;
  all.size = info->size;
  all.format = ymscore_format(rs.format);
  all.packed = rs.packed ? 1 : 0;
  all.frames = rs.frames;
  all.clock = rs.clock;
  all.rate = rs.rate;
  all.loop = rs.loop;
  all.digidrums = rs.digidrums;
  all.name = rs.name;
  all.author = rs.author;
  all.comment = rs.comment;
  all.played = z->converted ? rs.n : 0;
  all.notes = !z->converted          ? 0
              : rs.scorestruck >= 0 ? rs.scorestruck
                                    : notesin(rs.base, std::size_t(rs.cur - rs.base));
  all.envelope = rs.envelopeshare;
  all.buzzers = rs.buzzershare;
  all.samples = rs.sampleshare;
  const beatfound &b = rs.beat;
  // A caller whose struct ends before parts would read a beat counted in
  // parts of a frame as frames: it is told of no beat, as it was before
  // such beats were found.
  const bool fractional = b.parts > 1 && info->size < offsetof(ymscore_info, parts) + sizeof all.parts;
  if (rs.beatread && b.found && !fractional) {
    all.beat = b.section[0].beat;
    all.rows = b.section[0].rows;
    all.meter = b.section[0].meter;
    // From frame 0. Where frame 0 falls a little after the first bar line
    // (less than a sixteenth, so that the bar lines lie on the rows), the
    // song starts on that bar line.
    all.downbeat = b.parts > 1 ? std::max<int32_t>(0, b.downbeat - b.offset) : b.downbeat;
    all.parts = b.parts;
    all.sections = b.count;
    for (int s = 0; s < b.count; ++s) {
      const beatsection &from = b.section[s];
      z->sections[s] = ymscore_section{from.frame, from.beat, from.rows, from.swing, from.meter};
    }
    all.section = z->sections;
  }
  all.kicks = rs.drums[0];
  all.snares = rs.drums[1];
  all.hihats = rs.drums[2];
  all.openhats = rs.drums[3];
  all.cymbals = rs.drums[4];
  const std::size_t n = info->size < sizeof all ? info->size : sizeof all;
  std::memcpy(static_cast<void *>(info), &all, n);
}

}  // namespace

}  // namespace ymscore

using namespace ymscore;

extern "C" {

void ymscore_defaults(ymscore_options *o) {
  if (o != nullptr) publicoptions(options(), o);
}

void ymscore_classic(ymscore_options *o) {
  if (o != nullptr) publicoptions(classicoptions(), o);
}

ymscore_context *ymscore_new(void) {
  ymscore_context *z = new (std::nothrow) ymscore_context;
  if (z != nullptr) z->rs.ws = &z->ws;
  return z;
}

void ymscore_free(ymscore_context *z) { delete z; }

ymscore_fault ymscore_convert(ymscore_context *z, const void *input, std::size_t size, const ymscore_options *o,
                              const unsigned char **midi, std::size_t *midisize) {
  if (midi != nullptr) *midi = nullptr;
  if (midisize != nullptr) *midisize = 0;
  options opt;
  if (z == nullptr) return YMSCORE_BAD_ARGUMENT;
  if (midi == nullptr || midisize == nullptr || (input == nullptr && size != 0) || !optionsof(o, &opt))
    return refused(z);
  fault f = readinput(z, input, size, opt.bare);
  if (f != fault::none) return ymscore_fault(f);
  const int32_t length = convert(z->rs, opt, &f);
  if (f != fault::none) return ymscore_fault(f);
  z->converted = true;
  *midi = z->rs.base;
  *midisize = std::size_t(length);
  return YMSCORE_OK;
}

ymscore_fault ymscore_inspect(ymscore_context *z, const void *input, std::size_t size, const ymscore_options *o,
                              ymscore_info *info) {
  options opt;
  if (z == nullptr) return YMSCORE_BAD_ARGUMENT;
  if (info == nullptr || info->size < sizeof(size_t) || (input == nullptr && size != 0) || !optionsof(o, &opt))
    return refused(z);
  const fault f = readinput(z, input, size, opt.bare);
  if (f != fault::none) return ymscore_fault(f);
  if (!hear(z->rs, true)) return YMSCORE_NO_MEMORY;  // the shares of the frames
  // The drum hits, over the dump's own frames.
  if (!z->ws.players.reserve(3 * (std::size_t(z->rs.n) + 1))) return YMSCORE_NO_MEMORY;
  countdrums(z->rs, z->rs.drums);
  // The beat, over the frames the options play (none where they would be
  // too many).
  if (playloops(z->rs, opt.loops) == fault::none) {
    buildtable(z->ws, z->rs.clock);
    if (!findsongbeat(z->rs, opt)) return YMSCORE_NO_MEMORY;
  }
  describe(z, info);
  return YMSCORE_OK;
}

ymscore_fault ymscore_lastinfo(const ymscore_context *z, ymscore_info *info) {
  if (z == nullptr || info == nullptr || info->size < sizeof(size_t) || !z->read) return YMSCORE_BAD_ARGUMENT;
  describe(z, info);
  return YMSCORE_OK;
}

const char *ymscore_message(ymscore_fault f) {
  switch (f) {
    case YMSCORE_OK: return "no fault";
    case YMSCORE_TOO_LARGE: return "larger than 16777216 bytes";
    case YMSCORE_UNPACKS_LARGE: return "an archive that unpacks to more than 16777216 bytes";
    case YMSCORE_DAMAGED_ARCHIVE: return "a damaged archive";
    case YMSCORE_DAMAGED_YM: return "a damaged YM file";
    case YMSCORE_NO_DUMP: return "holds no register dump (a tracker or mix file)";
    case YMSCORE_YM4: return "a YM4 file, which is not supported";
    case YMSCORE_TOO_LONG: return "would play more than 1198372 frames with that many loops";
    case YMSCORE_OUTPUT_LARGE: return "the MIDI file would exceed 67108864 bytes";
    case YMSCORE_NO_MEMORY: return "out of memory";
    case YMSCORE_BAD_ARGUMENT: return "an invalid argument";
    case YMSCORE_NOT_YM: return "not a YM file";
    case YMSCORE_NOT_YM_ZIP: return "a ZIP archive: unpack it first";
    case YMSCORE_NOT_YM_GZIP: return "a gzip file: unpack it first";
    case YMSCORE_NOT_YM_7Z: return "a 7z archive: unpack it first";
    case YMSCORE_NOT_YM_RAR: return "a RAR archive: unpack it first";
    case YMSCORE_NOT_YM_TAR: return "a tar archive: unpack it first";
    case YMSCORE_NOT_YM_BZIP2: return "a bzip2 file: unpack it first";
    case YMSCORE_NOT_YM_XZ: return "an xz file: unpack it first";
    case YMSCORE_NOT_YM_MIDI: return "a MIDI file already";
    case YMSCORE_HOLDS_NOT_YM: return "the archive holds no YM file";
    case YMSCORE_HOLDS_ZIP: return "the archive holds a ZIP archive: unpack it first";
    case YMSCORE_HOLDS_GZIP: return "the archive holds a gzip file: unpack it first";
    case YMSCORE_HOLDS_7Z: return "the archive holds a 7z archive: unpack it first";
    case YMSCORE_HOLDS_RAR: return "the archive holds a RAR archive: unpack it first";
    case YMSCORE_HOLDS_TAR: return "the archive holds a tar archive: unpack it first";
    case YMSCORE_HOLDS_BZIP2: return "the archive holds a bzip2 file: unpack it first";
    case YMSCORE_HOLDS_XZ: return "the archive holds an xz file: unpack it first";
    case YMSCORE_HOLDS_MIDI: return "the archive holds a MIDI file already";
  }
  return "an unknown fault";
}

const char *ymscore_formatname(ymscore_format f) { return formatname(ymformat(f)); }

const char *ymscore_version(void) { return YMSCORE_VERSION; }

}  // extern "C"
