/* ymscore: YM register dumps (YM2, YM3, YM3b, YM5, YM6, plain or in an LHA
 * archive) in, Standard MIDI Files out.
 *
 * The whole interface is this header. A context owns all the working
 * memory of a conversion and its output; it grows to the largest input it
 * has seen and keeps that memory for the next call, so a run over many
 * files allocates once. The library keeps no state of its own outside
 * contexts: any number of threads may convert at once, each with its own
 * context. A context is not to be used by two threads at a time.
 *
 *   ymscore_context *z = ymscore_new();
 *   ymscore_options o;
 *   ymscore_defaults(&o);
 *   const unsigned char *midi;
 *   size_t size;
 *   ymscore_fault f = ymscore_convert(z, input, input_size, &o, &midi, &size);
 *   if (f != YMSCORE_OK) fprintf(stderr, "%s\n", ymscore_message(f));
 *   else fwrite(midi, 1, size, out);   (valid until the next call on z)
 *   ymscore_free(z);
 *
 * The library reads no files, writes to no terminal and never ends the
 * process: every failure is a fault returned to the caller.
 */
#ifndef YMSCORE_H
#define YMSCORE_H

#include <stddef.h>
#include <stdint.h>

#if defined(YMSCORE_BUILDING) && defined(__GNUC__)
#define YMSCORE_API __attribute__((visibility("default")))
#else
#define YMSCORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version this header belongs to; ymscore_version() tells the one
 * linked. */
#define YMSCORE_VERSION "3.0.0"
#define YMSCORE_VERSION_NUMBER 0x030000 /* 0xMMmmpp */

/* The largest input, as given and as an archive unpacks to, in bytes. */
#define YMSCORE_INPUT_LIMIT 16777216
/* The most frames a dump can play, loops included. */
#define YMSCORE_FRAME_LIMIT 1198372
/* The largest output the library writes, in bytes: a MIDI file, or a
 * MusicXML score (checked as it is written; a score that would be larger is
 * refused with YMSCORE_OUTPUT_LARGE, never cut). */
#define YMSCORE_OUTPUT_LIMIT 67108864

/* What went wrong. ymscore_message() words each one. */
typedef enum ymscore_fault {
  YMSCORE_OK = 0,
  YMSCORE_TOO_LARGE = 1,        /* the input is larger than YMSCORE_INPUT_LIMIT */
  YMSCORE_UNPACKS_LARGE = 2,    /* an archive whose member unpacks to more than that */
  YMSCORE_DAMAGED_ARCHIVE = 3,  /* bad header, unknown method, truncated data, CRC mismatch, no file member */
  YMSCORE_DAMAGED_YM = 4,       /* a YM5/YM6 header, digidrum, name or register data that runs past the end */
  YMSCORE_NO_DUMP = 5,          /* YMT1, YMT2, MIX1: no register dump */
  YMSCORE_YM4 = 6,              /* the obsolete YM4 */
  YMSCORE_TOO_LONG = 7,         /* the loops asked for would play more than YMSCORE_FRAME_LIMIT frames */
  YMSCORE_OUTPUT_LARGE = 8,     /* the MIDI file (or MusicXML score) would exceed YMSCORE_OUTPUT_LIMIT */
  YMSCORE_NO_MEMORY = 9,        /* the working memory could not be had */
  YMSCORE_BAD_ARGUMENT = 10,    /* a null pointer, a size field too small, an option out of range */
  /* An input that is neither a YM file nor an LHA archive (and bare not
   * set), by what its first bytes show it to be: */
  YMSCORE_NOT_YM = 11,          /* anything else: "not a YM file" */
  YMSCORE_NOT_YM_ZIP = 12,      /* a ZIP archive */
  YMSCORE_NOT_YM_GZIP = 13,     /* a gzip file */
  YMSCORE_NOT_YM_7Z = 14,       /* a 7z archive */
  YMSCORE_NOT_YM_RAR = 15,      /* a RAR archive */
  YMSCORE_NOT_YM_TAR = 16,      /* a tar archive */
  YMSCORE_NOT_YM_BZIP2 = 17,    /* a bzip2 file */
  YMSCORE_NOT_YM_XZ = 18,       /* an xz file */
  YMSCORE_NOT_YM_MIDI = 19,     /* a Standard MIDI File */
  /* The same for the file member of an LHA archive, in the same order
   * (YMSCORE_HOLDS_... is YMSCORE_NOT_YM_... + 9): */
  YMSCORE_HOLDS_NOT_YM = 20,
  YMSCORE_HOLDS_ZIP = 21,
  YMSCORE_HOLDS_GZIP = 22,
  YMSCORE_HOLDS_7Z = 23,
  YMSCORE_HOLDS_RAR = 24,
  YMSCORE_HOLDS_TAR = 25,
  YMSCORE_HOLDS_BZIP2 = 26,
  YMSCORE_HOLDS_XZ = 27,
  YMSCORE_HOLDS_MIDI = 28
} ymscore_fault;

/* The notes rules. */
enum {
  YMSCORE_NOTES_KEYS = 0,  /* a note at every change of key: the classic rule */
  YMSCORE_NOTES_SOUND = 1, /* notes follow the sound: bends, expression, release */
  YMSCORE_NOTES_SCORE = 2  /* the sound's notes made to read in a score: chords, notes on the rows, no bends */
};

/* The drum rules. */
enum {
  YMSCORE_DRUMS_NONE = 0,     /* a drum track without hits */
  YMSCORE_DRUMS_CLASSIC = 1,  /* a hit where a channel starts to sound with its noise off (the classic rule) */
  YMSCORE_DRUMS_NOISE = 2     /* a hit while a channel plays noise */
};

/* The tempo rules. */
enum {
  YMSCORE_TEMPO_CLASSIC = 0,  /* 30,000,000 / R us per quarter note of 32 ticks */
  YMSCORE_TEMPO_FRAMES = 1,   /* 32,000,000 / R: a tick lasts one frame */
  YMSCORE_TEMPO_BEAT = 2      /* the song's beat: a quarter note lasts a beat, bars of its meter */
};

/* The output formats. */
enum {
  YMSCORE_OUTPUT_MIDI = 0,     /* a Standard MIDI File */
  YMSCORE_OUTPUT_MUSICXML = 1  /* a MusicXML 4.0 score (partwise, UTF-8) of the score rules' notes */
};
/* A MusicXML score holds the notes of YMSCORE_NOTES_SCORE, on the ticks of
 * its MIDI file under the same options: notes is ignored (the defaults set
 * it to YMSCORE_NOTES_SOUND; the score is written from the score rules all
 * the same); drums YMSCORE_DRUMS_CLASSIC is YMSCORE_BAD_ARGUMENT (its hits
 * are not on the rows a score is written on); release is ignored (the score
 * rules release every note). */

/* The choices of one conversion. Fill it with ymscore_defaults() or
 * ymscore_classic(), then change what you need: a later version may add
 * fields at the end, which those two functions set and size tells apart. */
typedef struct ymscore_options {
  size_t size;        /* sizeof(ymscore_options), as set by ymscore_defaults() */
  int32_t program[3]; /* General MIDI programs of channels A, B, C; the low 8 bits count, above 127 is 127 */
  int32_t notes;      /* YMSCORE_NOTES_... */
  int32_t drums;      /* YMSCORE_DRUMS_... */
  int32_t tempo;      /* YMSCORE_TEMPO_... */
  int32_t release;    /* nonzero: release the last notes at the end of the dump */
  int32_t loops;      /* times the dump is played, 1 or more: the whole dump, then from its loop frame */
  uint32_t voices;    /* bit c set: channel c (A = 0) gets notes; the others keep their opening events */
  int32_t beat;       /* YMSCORE_TEMPO_BEAT: frames a quarter note (1 to 32767), 0: found from the notes */
  int32_t meter;      /* YMSCORE_TEMPO_BEAT: quarter notes a bar (1 to 255), 0: found from the notes */
  int32_t output;     /* YMSCORE_OUTPUT_...; older callers, whose size ends before it, get MIDI */
  int32_t bare;       /* nonzero: an input without a YM magic is read as a bare dump (the fourteen-plane layout);
                       * 0 (the default): it is refused (YMSCORE_NOT_YM...). Older callers, whose size ends
                       * before it, read it as a bare dump, as they always did */
} ymscore_options;

/* The command line's defaults: sound rules, no drums, the song's beat,
 * programs 80, the last notes released, one pass, all three voices. */
YMSCORE_API void ymscore_defaults(ymscore_options *options);
/* The classic rules, those of the six-question dialogue: key rules, the
 * classic tempo, the last notes left sounding, no drums, programs 80. Like
 * the defaults, they refuse an input that is not a YM file (bare 0): the
 * dialogue sets bare itself. */
YMSCORE_API void ymscore_classic(ymscore_options *options);

/* The formats the reader tells apart. */
typedef enum ymscore_format {
  YMSCORE_FORMAT_BARE = 0, /* no known magic, read with bare set: the fourteen-plane layout of YM3 */
  YMSCORE_FORMAT_YM2 = 1,
  YMSCORE_FORMAT_YM3 = 2,
  YMSCORE_FORMAT_YM3B = 3,
  YMSCORE_FORMAT_YM5 = 4,
  YMSCORE_FORMAT_YM6 = 5
} ymscore_format;

/* A stretch of the song at one beat: from its frame (a bar line) on. */
typedef struct ymscore_section {
  int32_t frame;  /* first frame */
  int32_t beat;   /* frames a quarter note */
  int32_t rows;   /* rows a beat */
  int32_t swing;  /* 0, or the long row of a shuffle's pair of rows */
  int32_t meter;  /* quarter notes a bar */
} ymscore_section;

/* What an input holds, and what its conversion made. Set size to
 * sizeof(ymscore_info) before a call: the library fills what fits. The
 * strings are NUL-terminated, the bytes as stored (8-bit text, often code
 * page 437), valid until the next call on the context. */
typedef struct ymscore_info {
  size_t size;            /* sizeof(ymscore_info), set by the caller */
  ymscore_format format;
  int32_t packed;         /* nonzero: the input was an LHA archive */
  int32_t frames;         /* frames of the dump */
  uint32_t clock;         /* chip clock in Hz, as the header gives it (2,000,000 for the old formats; 0 kept as 0) */
  uint32_t rate;          /* frame rate in Hz, as the header gives it (50 for the old formats; 0 kept as 0) */
  int32_t loop;           /* loop frame, 0 when there is none or it lies past the end */
  int32_t digidrums;      /* digidrum samples in the file */
  const char *name, *author, *comment;
  /* Set by ymscore_convert(); 0 after ymscore_inspect(). */
  int32_t played;         /* frames played, loops included */
  int32_t notes;          /* notes struck, drums included */
  /* Set by ymscore_inspect(); 0 after ymscore_convert(). Shares of the
   * dump's frames, 0 to 1, where: */
  double envelope;        /* a channel sounds through the envelope, its tone on */
  double buzzers;         /* a channel plays a pure buzzer: tone off, envelope repeating at 30 Hz or more */
  double samples;         /* a voice plays a sample drum (a digidrum, or a YM2 built-in drum) */
  /* The song's beat, as YMSCORE_TEMPO_BEAT finds it (or the options force
   * it): after ymscore_inspect(), and after ymscore_convert() under that
   * rule; beat 0 when none was found (or looked for). */
  int32_t beat;           /* frames a quarter note in the first section */
  int32_t rows;           /* rows a beat */
  int32_t meter;          /* quarter notes a bar */
  int32_t downbeat;       /* frame of the first bar line; a shorter first bar before it */
  int32_t sections;       /* stretches of one beat: 1 and the changes after the first */
  const ymscore_section *section; /* sections of them, the first from frame 0 */
  /* Set by ymscore_inspect(); 0 after ymscore_convert(). The drum hits that
   * YMSCORE_DRUMS_NOISE strikes over the dump's own frames (loops not
   * played), the sample drums' among them, by the drum they sound as: */
  int32_t kicks;          /* bass drums */
  int32_t snares;
  int32_t hihats;         /* closed hi-hats */
  int32_t openhats;       /* open hi-hats */
  int32_t cymbals;        /* crash cymbals */
  /* With the beat: 1, or where the rows are not a whole number of frames
   * (a cycle of whole frames holds a whole number of rows), the parts of a
   * frame in which beat, downbeat and the section's beat count (the MIDI
   * file's ticks a frame): a beat of 196 in parts of 4 is 49 frames. An
 * older caller, whose size ends before it, is told of no beat there. */
  int32_t parts;
} ymscore_info;

typedef struct ymscore_context ymscore_context;

/* A new context, or NULL when there is no memory for it. It holds about
 * 80 KiB of tables until its first conversion, then what the largest input
 * so far needed (about 70 bytes a frame at the most, far less in use). */
YMSCORE_API ymscore_context *ymscore_new(void);
/* Frees the context and everything it holds; NULL is ignored. */
YMSCORE_API void ymscore_free(ymscore_context *context);

/* Converts size bytes of input (a YM file or an LHA archive holding one)
 * by the options (NULL for the defaults). On YMSCORE_OK, *midi and *midisize
 * give the MIDI file (or, with output YMSCORE_OUTPUT_MUSICXML, the MusicXML
 * score), owned by the context and valid until its next call;
 * on a fault they are NULL and 0. The input is only read, and only during
 * the call. */
YMSCORE_API ymscore_fault ymscore_convert(ymscore_context *context, const void *input, size_t size,
                                          const ymscore_options *options, const unsigned char **midi,
                                          size_t *midisize);

/* Reads the input as ymscore_convert() would and describes it into *info,
 * converting nothing. The options (NULL for the defaults) matter only for
 * what depends on them. */
YMSCORE_API ymscore_fault ymscore_inspect(ymscore_context *context, const void *input, size_t size,
                                          const ymscore_options *options, ymscore_info *info);

/* The facts of the context's last call (ymscore_convert or
 * ymscore_inspect), as far as it got: after a fault of the conversion
 * (YMSCORE_TOO_LONG, YMSCORE_OUTPUT_LARGE) the reader's part still holds.
 * YMSCORE_BAD_ARGUMENT when nothing was read yet, by a call refused for its
 * arguments or one whose input was refused. */
YMSCORE_API ymscore_fault ymscore_lastinfo(const ymscore_context *context, ymscore_info *info);

/* The fault in words, lower case, as the command line prints it after
 * "ymscore: FILE: " ("a damaged archive"). Never NULL. */
YMSCORE_API const char *ymscore_message(ymscore_fault fault);

/* "YM2", "YM3", "YM3b", "YM5", "YM6", or "none" for a bare dump. */
YMSCORE_API const char *ymscore_formatname(ymscore_format format);

/* The version of the library linked, as YMSCORE_VERSION. */
YMSCORE_API const char *ymscore_version(void);

#ifdef __cplusplus
}
#endif

#endif /* YMSCORE_H */
