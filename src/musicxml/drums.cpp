// The drum part's instruments: each General MIDI drum key at its usual
// place on a five-line percussion staff (bass drum in the bottom space,
// snare in the third, hi-hats and cymbals above the staff with an x head,
// toms between), with its General MIDI name.
#include "musicxml.h"

namespace ymscore {
namespace musicxml {

drumlook drumof(int key) {
  static const drumlook kit[47] = {
      {'E', 4, nullptr, "Acoustic Bass Drum"}, {'F', 4, nullptr, "Bass Drum 1"},
      {'C', 5, "x", "Side Stick"},             {'C', 5, nullptr, "Acoustic Snare"},
      {'C', 5, "x", "Hand Clap"},              {'C', 5, nullptr, "Electric Snare"},
      {'G', 4, nullptr, "Low Floor Tom"},      {'G', 5, "x", "Closed Hi-Hat"},
      {'A', 4, nullptr, "High Floor Tom"},     {'D', 4, "x", "Pedal Hi-Hat"},
      {'B', 4, nullptr, "Low Tom"},            {'G', 5, "circle-x", "Open Hi-Hat"},
      {'D', 5, nullptr, "Low-Mid Tom"},        {'E', 5, nullptr, "Hi-Mid Tom"},
      {'A', 5, "x", "Crash Cymbal 1"},         {'F', 5, nullptr, "High Tom"},
      {'F', 5, "x", "Ride Cymbal 1"},          {'B', 5, "x", "Chinese Cymbal"},
      {'F', 5, "diamond", "Ride Bell"},        {'B', 5, "x", "Tambourine"},
      {'B', 5, "x", "Splash Cymbal"},          {'E', 5, "triangle", "Cowbell"},
      {'A', 5, "x", "Crash Cymbal 2"},         {'E', 5, "x", "Vibraslap"},
      {'F', 5, "x", "Ride Cymbal 2"},          {'E', 5, nullptr, "Hi Bongo"},
      {'D', 5, nullptr, "Low Bongo"},          {'E', 5, "x", "Mute Hi Conga"},
      {'E', 5, nullptr, "Open Hi Conga"},      {'D', 5, nullptr, "Low Conga"},
      {'E', 5, nullptr, "High Timbale"},       {'D', 5, nullptr, "Low Timbale"},
      {'E', 5, "triangle", "High Agogo"},      {'D', 5, "triangle", "Low Agogo"},
      {'D', 5, "x", "Cabasa"},                 {'D', 5, "x", "Maracas"},
      {'E', 5, "x", "Short Whistle"},          {'E', 5, "x", "Long Whistle"},
      {'D', 5, "x", "Short Guiro"},            {'D', 5, "x", "Long Guiro"},
      {'E', 5, "x", "Claves"},                 {'E', 5, "x", "Hi Wood Block"},
      {'D', 5, "x", "Low Wood Block"},         {'E', 5, "x", "Mute Cuica"},
      {'D', 5, "x", "Open Cuica"},             {'A', 5, "x", "Mute Triangle"},
      {'A', 5, "triangle", "Open Triangle"}};
  if (key >= 35 && key <= 81) return kit[key - 35];
  return drumlook{'C', 5, "x", "Percussion"};
}

}  // namespace musicxml
}  // namespace ymscore
