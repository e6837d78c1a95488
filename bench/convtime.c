/* The native library's time for one conversion of a file held in memory:
 * the yardstick of bench/web. The first conversion grows the context's
 * memory; the runs after it are timed, and the median printed in
 * nanoseconds.
 *
 *   convtime FILE RUNS [drums] [score] [musicxml]
 *
 * drums: drum hits where a channel plays noise; score: the score rules;
 * musicxml: a MusicXML score (by the score rules) instead of a MIDI file.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ymscore.h"

static int bytime(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: convtime FILE RUNS [drums] [score] [musicxml]\n");
    return 2;
  }
  FILE *f = fopen(argv[1], "rb");
  if (f == NULL) {
    perror(argv[1]);
    return 1;
  }
  static unsigned char input[YMSCORE_INPUT_LIMIT + 1];
  size_t size = fread(input, 1, sizeof input, f);
  fclose(f);
  int runs = atoi(argv[2]);
  if (runs < 1) runs = 1;
  ymscore_options o;
  ymscore_defaults(&o);
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "drums") == 0) {
      o.drums = YMSCORE_DRUMS_NOISE;
    } else if (strcmp(argv[i], "score") == 0) {
      o.notes = YMSCORE_NOTES_SCORE;
    } else if (strcmp(argv[i], "musicxml") == 0) {
      o.notes = YMSCORE_NOTES_SCORE;
      o.output = YMSCORE_OUTPUT_MUSICXML;
    } else {
      fprintf(stderr, "convtime: unknown word %s\n", argv[i]);
      return 2;
    }
  }
  ymscore_context *z = ymscore_new();
  const unsigned char *midi;
  size_t midisize;
  ymscore_fault fault = ymscore_convert(z, input, size, &o, &midi, &midisize);
  if (fault != YMSCORE_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], ymscore_message(fault));
    return 1;
  }
  double *t = malloc(sizeof *t * (size_t)runs);
  if (t == NULL) return 1;
  for (int i = 0; i < runs; ++i) {
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    ymscore_convert(z, input, size, &o, &midi, &midisize);
    clock_gettime(CLOCK_MONOTONIC, &b);
    t[i] = (double)(b.tv_sec - a.tv_sec) * 1e9 + (double)(b.tv_nsec - a.tv_nsec);
  }
  qsort(t, (size_t)runs, sizeof *t, bytime);
  printf("%.0f %zu\n", t[runs / 2], midisize);
  free(t);
  ymscore_free(z);
  return 0;
}
