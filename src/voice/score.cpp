// placeholder
#include "soundevents.h"
namespace ymscore {
bool scoretrack(runstate &rs, int ch, int32_t program, bool enabled) {
  soundtrack(rs, ch, program, enabled);
  return true;
}
}  // namespace ymscore
