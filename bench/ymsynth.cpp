// Writes a synthetic register dump for the timing script:
//   ymsynth largest FILE         the largest input, 71,428 frames
//   ymsynth typical FRAMES FILE  a dump that plays like real music
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "synth.h"

static unsigned char image[1000000];

int main(int argc, char **argv) {
  int32_t size = 0;
  const char *path = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "largest") == 0) {
    size = largestdump(image);
    path = argv[2];
  } else if (argc == 4 && std::strcmp(argv[1], "typical") == 0 && std::atoi(argv[2]) >= 0 &&
             std::atoi(argv[2]) <= 71428) {
    size = typicaldump(image, std::atoi(argv[2]));
    path = argv[3];
  } else {
    std::fprintf(stderr, "usage: ymsynth largest FILE | ymsynth typical FRAMES FILE\n");
    return 2;
  }
  std::FILE *f = std::fopen(path, "wb");
  if (f == nullptr || std::fwrite(image, 1, std::size_t(size), f) != std::size_t(size) || std::fclose(f) != 0) {
    std::fprintf(stderr, "ymsynth: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
