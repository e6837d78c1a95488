/* The web page's way into the library: a session holds a context, the
 * options of the next conversion, an input buffer the page fills and the
 * facts of the last call. Only the public interface is used, so the page
 * converts exactly as the command line does.
 *
 * The page names options and facts by the names below: one line each in
 * the tables, and one in the page's own table of options.
 */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <emscripten.h>

#include "ymscore.h"

typedef struct session {
  ymscore_context *z;
  ymscore_options o;
  ymscore_info info;
  int hasinfo;
  unsigned char *input;
  size_t cap;
  const unsigned char *midi;
  size_t midisize;
} session;

/* The options the page may set: all of them int32_t or uint32_t. */
static const struct {
  const char *name;
  size_t offset;
} optionfields[] = {
    {"program0", offsetof(ymscore_options, program)},
    {"program1", offsetof(ymscore_options, program) + sizeof(int32_t)},
    {"program2", offsetof(ymscore_options, program) + 2 * sizeof(int32_t)},
    {"notes", offsetof(ymscore_options, notes)},
    {"drums", offsetof(ymscore_options, drums)},
    {"tempo", offsetof(ymscore_options, tempo)},
    {"release", offsetof(ymscore_options, release)},
    {"loops", offsetof(ymscore_options, loops)},
    {"voices", offsetof(ymscore_options, voices)},
    {"beat", offsetof(ymscore_options, beat)},
    {"meter", offsetof(ymscore_options, meter)},
    {"output", offsetof(ymscore_options, output)},
    {"bare", offsetof(ymscore_options, bare)},
};

/* The facts the page shows, each a number of one of these kinds. */
enum { int32, uint32, real };
static const struct {
  const char *name;
  size_t offset;
  int kind;
} factfields[] = {
    {"format", offsetof(ymscore_info, format), int32},
    {"packed", offsetof(ymscore_info, packed), int32},
    {"frames", offsetof(ymscore_info, frames), int32},
    {"clock", offsetof(ymscore_info, clock), uint32},
    {"rate", offsetof(ymscore_info, rate), uint32},
    {"loop", offsetof(ymscore_info, loop), int32},
    {"digidrums", offsetof(ymscore_info, digidrums), int32},
    {"played", offsetof(ymscore_info, played), int32},
    {"notes", offsetof(ymscore_info, notes), int32},
    {"beat", offsetof(ymscore_info, beat), int32},
    {"rows", offsetof(ymscore_info, rows), int32},
    {"meter", offsetof(ymscore_info, meter), int32},
    {"downbeat", offsetof(ymscore_info, downbeat), int32},
    {"sections", offsetof(ymscore_info, sections), int32},
    {"envelope", offsetof(ymscore_info, envelope), real},
    {"buzzers", offsetof(ymscore_info, buzzers), real},
    {"samples", offsetof(ymscore_info, samples), real},
    {"kicks", offsetof(ymscore_info, kicks), int32},
    {"snares", offsetof(ymscore_info, snares), int32},
    {"hihats", offsetof(ymscore_info, hihats), int32},
    {"openhats", offsetof(ymscore_info, openhats), int32},
    {"cymbals", offsetof(ymscore_info, cymbals), int32},
    {"parts", offsetof(ymscore_info, parts), int32},
};

#define COUNT(a) (sizeof(a) / sizeof(a)[0])

EMSCRIPTEN_KEEPALIVE session *web_open(void) {
  session *s = calloc(1, sizeof *s);
  if (s == NULL) return NULL;
  s->z = ymscore_new();
  if (s->z == NULL) {
    free(s);
    return NULL;
  }
  ymscore_defaults(&s->o);
  return s;
}

EMSCRIPTEN_KEEPALIVE void web_close(session *s) {
  if (s == NULL) return;
  ymscore_free(s->z);
  free(s->input);
  free(s);
}

/* Room for size bytes of input, kept for the next file; NULL when there is
 * no memory for it. */
EMSCRIPTEN_KEEPALIVE unsigned char *web_buffer(session *s, size_t size) {
  if (size > s->cap || s->input == NULL) {
    unsigned char *p = realloc(s->input, size == 0 ? 1 : size);
    if (p == NULL) return NULL;
    s->input = p;
    s->cap = size == 0 ? 1 : size;
  }
  return s->input;
}

/* The command line's defaults (classic 0) or the classic rules. */
EMSCRIPTEN_KEEPALIVE void web_rules(session *s, int classic) {
  if (classic) ymscore_classic(&s->o);
  else ymscore_defaults(&s->o);
}

/* 0, or -1 for a name the library does not know. */
EMSCRIPTEN_KEEPALIVE int web_set(session *s, const char *name, int value) {
  for (size_t i = 0; i < COUNT(optionfields); ++i)
    if (strcmp(optionfields[i].name, name) == 0) {
      int32_t v = value;
      memcpy((unsigned char *)&s->o + optionfields[i].offset, &v, sizeof v);
      return 0;
    }
  return -1;
}

static void keepinfo(session *s) {
  memset(&s->info, 0, sizeof s->info);
  s->info.size = sizeof s->info;
  s->hasinfo = ymscore_lastinfo(s->z, &s->info) == YMSCORE_OK;
}

/* Converts the first size bytes of the buffer; the fault (0 for none).
 * With facts, the facts of the conversion are kept too (the notes are
 * counted from the output: a pass over it). */
EMSCRIPTEN_KEEPALIVE int web_convert(session *s, size_t size, int facts) {
  ymscore_fault f = ymscore_convert(s->z, s->input, size, &s->o, &s->midi, &s->midisize);
  if (facts || f != YMSCORE_OK) keepinfo(s);
  else s->hasinfo = 0;
  return (int)f;
}

/* Reads the first size bytes of the buffer, converting nothing. */
EMSCRIPTEN_KEEPALIVE int web_inspect(session *s, size_t size) {
  s->midi = NULL;
  s->midisize = 0;
  memset(&s->info, 0, sizeof s->info);
  s->info.size = sizeof s->info;
  ymscore_fault f = ymscore_inspect(s->z, s->input, size, &s->o, &s->info);
  s->hasinfo = f == YMSCORE_OK;
  return (int)f;
}

EMSCRIPTEN_KEEPALIVE const unsigned char *web_midi(session *s) { return s->midi; }
EMSCRIPTEN_KEEPALIVE size_t web_midisize(session *s) { return s->midisize; }

/* 1 when the last call read the file far enough to describe it. */
EMSCRIPTEN_KEEPALIVE int web_hasinfo(session *s) { return s->hasinfo; }

/* A number of the last call's facts; -1 for a name not known. */
EMSCRIPTEN_KEEPALIVE double web_fact(session *s, const char *name) {
  for (size_t i = 0; i < COUNT(factfields); ++i)
    if (strcmp(factfields[i].name, name) == 0) {
      const unsigned char *at = (const unsigned char *)&s->info + factfields[i].offset;
      if (factfields[i].kind == real) {
        double d;
        memcpy(&d, at, sizeof d);
        return d;
      }
      if (factfields[i].kind == uint32) {
        uint32_t u;
        memcpy(&u, at, sizeof u);
        return u;
      }
      int32_t v;
      memcpy(&v, at, sizeof v);
      return v;
    }
  return -1;
}

/* The name of the i-th fact, from 0; NULL after the last. */
EMSCRIPTEN_KEEPALIVE const char *web_factname(int i) {
  return i >= 0 && (size_t)i < COUNT(factfields) ? factfields[i].name : NULL;
}

/* A number of the k-th section of the beat (from 0); -1 for a name or a
 * section not known. */
EMSCRIPTEN_KEEPALIVE double web_section(session *s, int k, const char *name) {
  if (k < 0 || k >= s->info.sections || s->info.section == NULL) return -1;
  const ymscore_section *x = &s->info.section[k];
  if (strcmp(name, "frame") == 0) return x->frame;
  if (strcmp(name, "beat") == 0) return x->beat;
  if (strcmp(name, "rows") == 0) return x->rows;
  if (strcmp(name, "swing") == 0) return x->swing;
  if (strcmp(name, "meter") == 0) return x->meter;
  return -1;
}

/* The names, as stored; "" when there is none. */
EMSCRIPTEN_KEEPALIVE const char *web_text(session *s, const char *name) {
  const char *t = NULL;
  if (strcmp(name, "name") == 0) t = s->info.name;
  else if (strcmp(name, "author") == 0) t = s->info.author;
  else if (strcmp(name, "comment") == 0) t = s->info.comment;
  else if (strcmp(name, "format") == 0) return ymscore_formatname(s->info.format);
  return t == NULL ? "" : t;
}

EMSCRIPTEN_KEEPALIVE const char *web_message(int fault) { return ymscore_message((ymscore_fault)fault); }
EMSCRIPTEN_KEEPALIVE const char *web_version(void) { return ymscore_version(); }

/* The largest input the library takes, so the page refuses a larger file
 * before reading it. */
EMSCRIPTEN_KEEPALIVE double web_limit(void) { return YMSCORE_INPUT_LIMIT; }
