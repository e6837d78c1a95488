// libFuzzer target: every input is a case of fuzzcase.h; a conversion whose
// output fails its check stops the run like a crash.
#include <cstdio>
#include <cstdlib>

#include "fuzzcase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  std::string why = fuzzcase(data, size);
  if (!why.empty()) {
    std::fprintf(stderr, "bad output: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
