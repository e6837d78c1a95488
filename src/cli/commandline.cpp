// The command line (stub).
#include "ymscore.h"

int commandline(int, char **) {
  std::fprintf(stderr, "ymscore: the command line is not built yet\n");
  return 2;
}
