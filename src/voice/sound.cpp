// The sound rules for a tone channel (stub).
#include "ymscore.h"

void soundtrack(runstate &rs, int ch, int32_t program, bool) {
  voiceopening(rs, ch, program);
  endchunkafter(rs, rs.n);
}
