/* The MusicXML score of a file against its --notes=score MIDI file: both
 * converted from memory in one context, alternately, after a first run of
 * each that grows the context's memory; prints the two medians in
 * nanoseconds, their ratio and the two sizes.
 *
 *   scoretime FILE RUNS [drums]
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "ymscore.h"

static int bytime(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: scoretime FILE RUNS [drums]\n");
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
  ymscore_options midi, xml;
  ymscore_defaults(&midi);
  midi.notes = YMSCORE_NOTES_SCORE;
  if (argc > 3) midi.drums = YMSCORE_DRUMS_NOISE;
  xml = midi;
  xml.output = YMSCORE_OUTPUT_MUSICXML;
  ymscore_context *z = ymscore_new();
  const unsigned char *out;
  size_t midisize = 0, xmlsize = 0;
  if (ymscore_convert(z, input, size, &midi, &out, &midisize) != YMSCORE_OK ||
      ymscore_convert(z, input, size, &xml, &out, &xmlsize) != YMSCORE_OK) {
    fprintf(stderr, "%s: does not convert\n", argv[1]);
    return 1;
  }
  double *a = malloc(sizeof *a * (size_t)runs), *b = malloc(sizeof *b * (size_t)runs);
  if (a == NULL || b == NULL) return 1;
  for (int i = 0; i < runs; ++i) {
    double t = now();
    ymscore_convert(z, input, size, &midi, &out, &midisize);
    a[i] = now() - t;
    t = now();
    ymscore_convert(z, input, size, &xml, &out, &xmlsize);
    b[i] = now() - t;
  }
  qsort(a, (size_t)runs, sizeof *a, bytime);
  qsort(b, (size_t)runs, sizeof *b, bytime);
  printf("midi %.0f ns, musicxml %.0f ns, ratio %.2f; %zu and %zu bytes\n", a[runs / 2], b[runs / 2],
         b[runs / 2] / a[runs / 2], midisize, xmlsize);
  free(a);
  free(b);
  ymscore_free(z);
  return 0;
}
