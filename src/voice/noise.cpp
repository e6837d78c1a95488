// The sound rules for the drums (stub).
#include "ymscore.h"

void noisetrack(runstate &rs, bool) {
  drumopening(rs);
  endchunkafter(rs, rs.n);
}
