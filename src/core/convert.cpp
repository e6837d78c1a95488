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

int32_t convert(runstate &rs, const options &given, fault *why) {
  // A MusicXML score is written from the score rules' notes, whatever the
  // notes rule says.
  options opt = given;
  if (opt.output == outputformat::musicxml) opt.notes = noterule::score;
  rs.scorestruck = -1;
  *why = playloops(rs, opt.loops);
  if (*why != fault::none) return 0;
  // The sound and the score rules follow the sound: every track ends at
  // tick n, the names are written for score editors, and a drum track
  // without hits is left out.
  const bool sound = opt.notes != noterule::keys;
  const bool beat = opt.tempo == temporule::beat;
  // The planes of the sound rules, what the channels are heard at and
  // the sample drums' hits, which the bound counts.
  if (sound && !soundroom(rs)) {
    *why = fault::nomemory;
    return 0;
  }
  // The key rules need no exact pitches, unless the beat is looked for.
  buildtable(*rs.ws, rs.clock, sound || beat);
  rs.ticks = nullptr;
  rs.division = 32;
  if (beat && !findsongbeat(rs, opt)) {
    *why = fault::nomemory;
    return 0;
  }
  if (opt.output == outputformat::musicxml) return writemusicxml(rs, opt, why);
  // The key rules fit midcap for every accepted input; the sound rules are
  // refused where their worst case would not. The output is given room for
  // the worst case of its rules: pages it does not reach are never touched.
  // Where ticks are several a frame, a track's delta gains a byte at most
  // in each frame with events. The names may be written twice, with a
  // prefix of two bytes.
  const int64_t names = int64_t(std::strlen(rs.name) + std::strlen(rs.author) + std::strlen(rs.comment));
  const int64_t perframe = int64_t(sound ? soundframebytes : keyframebytes) + (rs.ticks != nullptr ? 4 : 0);
  const int64_t bound = 4096 + 2 * names + 4 + perframe * rs.n + (sound ? int64_t(samplehitbytes) * rs.hits : keyslack);
  if (bound > midcap) {
    *why = fault::outputlarge;
    return 0;
  }
  if (!startoutput(rs, std::size_t(bound))) {
    *why = fault::nomemory;
    return 0;
  }
  headerchunk(rs, 5, rs.division);
  const int32_t end = tickof(rs, rs.n);
  // The names as score editors read them, but for the classic tempo track
  // of the key rules: the dialogue's, byte for byte.
  const bool forscore = sound || opt.tempo != temporule::classic;
  if (beat) beattrack(rs, sound ? end : -1, forscore);
  else tempotrack(rs, tempoof(rs, opt.tempo), sound ? rs.n : 0, forscore);
  const char *const *titles = sound ? soundnames : keynames;
  for (int ch = 0; ch < 3; ++ch) {
    const bool enabled = (opt.voices >> ch & 1) != 0;
    beginchunk(rs);
    trackname(rs, titles[ch]);
    if (opt.notes == noterule::score) {
      if (!scoretrack(rs, ch, opt.program[ch], enabled)) {
        *why = fault::nomemory;
        return 0;
      }
    } else if (sound) {
      soundtrack(rs, ch, opt.program[ch], enabled);
    } else {
      voiceopening(rs, ch, opt.program[ch]);
      if (enabled) voicetrack(rs, ch, opt.release);
      endchunk(rs);
    }
  }
  unsigned char *drums = rs.cur;
  if (!sound || opt.drums != drumrule::none) {
    beginchunk(rs);
    trackname(rs, titles[3]);
    if (sound && opt.drums != drumrule::classic) {
      noisetrack(rs, opt.drums == drumrule::noise, opt.notes == noterule::score);
    } else {
      // The dialogue's drum rule, under the sound rules too when asked for:
      // then its end comes at tick n like the others'.
      drumopening(rs);
      int32_t rest = drumtrack(rs, opt.drums, opt.release || sound);
      endchunkafter(rs, sound ? rest : 0);
    }
  }
  // No hit: no drum track. (The count reads the chunks from byte 14 on:
  // here the drum track's.)
  if (sound && (rs.cur == drums || notesin(drums - 14, std::size_t(rs.cur - drums) + 14) == 0)) {
    rs.cur = drums;
    settracks(rs, 4);
  }
  if (forscore && rs.name[0] != '\0') namecue(rs);  // (the "@T" lines are written after a name only)
  if (rs.full) {  // the bound above makes this impossible; a refusal beats a cut file
    *why = fault::outputlarge;
    return 0;
  }
  return int32_t(rs.cur - rs.base);
}

}  // namespace ymscore
