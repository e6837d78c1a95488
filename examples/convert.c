/* A YM file in, a MIDI file out, through the library's interface alone.
 *
 *   cc convert.c $(pkg-config --cflags --libs ymscore) -o convert
 *   ./convert tune.ym tune.mid [classic]
 *
 * With a third argument "classic" it converts by the classic rules. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ymscore.h>

/* The whole file into memory; NULL when it can't be read. */
static unsigned char *slurp(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  unsigned char *data = NULL;
  size_t used = 0, room = 0;
  if (f == NULL) return NULL;
  for (;;) {
    if (used == room) {
      unsigned char *more;
      room = room ? 2 * room : 65536;
      more = realloc(data, room);
      if (more == NULL) break;
      data = more;
    }
    size_t n = fread(data + used, 1, room - used, f);
    used += n;
    if (n == 0) break;
  }
  if (ferror(f) || (used == room && !feof(f))) {
    free(data);
    data = NULL;
  }
  fclose(f);
  *size = used;
  return data;
}

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s IN.ym OUT.mid [classic]\n", argv[0]);
    return 2;
  }
  size_t size = 0;
  unsigned char *input = slurp(argv[1], &size);
  if (input == NULL) {
    fprintf(stderr, "%s: cannot read it\n", argv[1]);
    return 1;
  }

  ymscore_options options;
  if (argc == 4 && strcmp(argv[3], "classic") == 0)
    ymscore_classic(&options);
  else
    ymscore_defaults(&options);

  ymscore_context *z = ymscore_new();
  if (z == NULL) {
    fprintf(stderr, "%s\n", ymscore_message(YMSCORE_NO_MEMORY));
    free(input);
    return 1;
  }
  const unsigned char *midi;
  size_t midisize;
  ymscore_fault f = ymscore_convert(z, input, size, &options, &midi, &midisize);
  free(input); /* the library reads it only during the call */
  if (f != YMSCORE_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], ymscore_message(f));
    ymscore_free(z);
    return 1;
  }

  ymscore_info info;
  info.size = sizeof info;
  ymscore_lastinfo(z, &info);
  printf("%s: %s, %ld frames at %lu Hz, %ld notes, %lu bytes of MIDI (library %s)\n", argv[1],
         ymscore_formatname(info.format), (long)info.frames, (unsigned long)info.rate, (long)info.notes,
         (unsigned long)midisize, ymscore_version());

  FILE *out = fopen(argv[2], "wb");
  int ok = out != NULL && fwrite(midi, 1, midisize, out) == midisize;
  if (out != NULL && fclose(out) != 0) ok = 0;
  ymscore_free(z);
  if (!ok) {
    fprintf(stderr, "%s: cannot write it\n", argv[2]);
    return 1;
  }
  return 0;
}
