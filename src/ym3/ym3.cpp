// The register dump: a four-byte header, then fourteen streams of N bytes,
// one per register. The header is not checked; trailing bytes are ignored.
#include "ymscore.h"

void findstreams(runstate &rs) {
  rs.n = (len - 4) / 14;  // truncates toward zero: 0 for any image under 18 bytes
  for (int k = 0; k < 14; ++k) rs.reg[k] = ymbuf + 4 + k * rs.n;
}
