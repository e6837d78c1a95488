// From the read dump to the finished file in the workspace: the one
// conversion path of the library, and so of the dialogue, the command line
// and the page.
#include <cstring>

#include "core.h"

namespace ymscore {

namespace {

const char *const keynames[4] = {"A", "A", "A", "A"};
const char *const soundnames[4] = {"Tone A", "Tone B", "Tone C", "Drums"};

}  // namespace

int32_t convert(runstate &rs, const options &opt, fault *why) {
  *why = playloops(rs, opt.loops);
  if (*why != fault::none) return 0;
  const bool sound = opt.notes == noterule::sound;
  // The planes of the sound rules, what the channels are heard at and
  // the sample drums' hits, which the bound counts.
  if (sound && !soundroom(rs)) {
    *why = fault::nomemory;
    return 0;
  }
  // The key rules fit midcap for every accepted input; the sound rules are
  // refused where their worst case would not. The output is given room for
  // the worst case of its rules: pages it does not reach are never touched.
  const int64_t names = int64_t(std::strlen(rs.name) + std::strlen(rs.author) + std::strlen(rs.comment));
  const int64_t bound = sound ? 4096 + names + int64_t(soundframebytes) * rs.n + int64_t(samplehitbytes) * rs.hits
                              : 4096 + names + int64_t(keyframebytes) * rs.n + keyslack;
  if (bound > midcap) {
    *why = fault::outputlarge;
    return 0;
  }
  if (!startoutput(rs, std::size_t(bound))) {
    *why = fault::nomemory;
    return 0;
  }
  buildtable(*rs.ws, rs.clock, sound);  // the key rules need no exact pitches
  headerchunk(rs);
  // Under the sound rules every track ends at tick n, the tempo track too.
  tempotrack(rs, tempoof(rs, opt.tempo), sound ? rs.n : 0);
  const char *const *titles = sound ? soundnames : keynames;
  for (int ch = 0; ch < 3; ++ch) {
    const bool enabled = (opt.voices >> ch & 1) != 0;
    beginchunk(rs);
    trackname(rs, titles[ch]);
    if (sound) {
      soundtrack(rs, ch, opt.program[ch], enabled);
    } else {
      voiceopening(rs, ch, opt.program[ch]);
      if (enabled) voicetrack(rs, ch, opt.release);
      endchunk(rs);
    }
  }
  beginchunk(rs);
  trackname(rs, titles[3]);
  if (sound && opt.drums != drumrule::classic) {
    noisetrack(rs, opt.drums == drumrule::noise);
  } else {
    // The dialogue's drum rule, under the sound rules too when asked for:
    // then its end comes at tick n like the others'.
    drumopening(rs);
    int32_t rest = drumtrack(rs, opt.drums, opt.release || sound);
    endchunkafter(rs, sound ? rest : 0);
  }
  if (rs.full) {  // the bound above makes this impossible; a refusal beats a cut file
    *why = fault::outputlarge;
    return 0;
  }
  return int32_t(rs.cur - rs.base);
}

}  // namespace ymscore
