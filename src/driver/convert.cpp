// From the loaded image to the finished file in midbuf.
#include "ymscore.h"

int32_t convert(runstate &rs, const int32_t program[3], bool drums) {
  findstreams(rs);
  buildtable();
  rs.cur = midbuf;
  headerchunk(rs);
  for (int ch = 0; ch < 3; ++ch) {
    beginchunk(rs);
    voiceopening(rs, ch, program[ch]);
    voicetrack(rs, ch);
    endchunk(rs);
  }
  beginchunk(rs);
  drumopening(rs);
  drumtrack(rs, drums);
  endchunk(rs);
  return int32_t(rs.cur - midbuf);
}
