// The floor of a whole-collection run: unpacks each archive named on the
// command line with liblhasa, in one process, into a buffer, and does
// nothing else. bench/vsunpack times the converter against it.
#include <cstdio>

#include <lhasa.h>

static unsigned char out[16777216];

int main(int argc, char **argv) {
  unsigned long total = 0;
  for (int i = 1; i < argc; ++i) {
    LHAInputStream *stream = lha_input_stream_from(argv[i]);
    if (stream == nullptr) continue;
    if (LHAReader *reader = lha_reader_new(stream)) {
      if (lha_reader_next_file(reader) != nullptr) {
        for (size_t n; (n = lha_reader_read(reader, out, sizeof out)) > 0;) total += n;
      }
      lha_reader_free(reader);
    }
    lha_input_stream_free(stream);
  }
  std::printf("%lu bytes unpacked from %d files\n", total, argc - 1);
  return 0;
}
