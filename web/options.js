// The conversion options the page offers, one entry each. `set` turns the
// control's value into the library's fields ([name, number] pairs, the
// names the binding knows); `value` and `classic` are the values under the
// command line's defaults and under the classic rules, so that ticking the
// classic rules changes what was not chosen by hand. The numbers are those
// of include/ymscore.h. An option with `implies` sets another that was not
// chosen by hand, as --beat asks for --tempo=beat. A number that may be
// `found` shows 0 as an empty field that says so.
export const options = [
  {
    name: 'notes', label: 'Notes', kind: 'choice', value: 'sound', classic: 'keys',
    choices: [['sound', 'follow the sound'], ['score', 'for a score'], ['keys', 'one note per key change (classic)']],
    set: (v) => [['notes', { keys: 0, sound: 1, score: 2 }[v]]],
  },
  {
    name: 'drums', label: 'Drums', kind: 'choice', value: 'none', classic: 'none',
    choices: [['none', 'none'], ['noise', 'where the chip plays noise'], ['classic', 'as the old converter struck them']],
    set: (v) => [['drums', { none: 0, classic: 1, noise: 2 }[v]]],
  },
  {
    name: 'programs', label: 'Programs', kind: 'programs', value: [80, 80, 80], classic: [80, 80, 80],
    set: (v) => v.map((p, c) => ['program' + c, p]),
  },
  {
    name: 'tempo', label: 'Tempo', kind: 'choice', value: 'beat', classic: 'classic',
    choices: [['beat', "the song's beat"], ['frames', 'a tick a frame'], ['classic', 'as the old converter timed it']],
    set: (v) => [['tempo', { classic: 0, frames: 1, beat: 2 }[v]]],
  },
  {
    name: 'beat', label: 'Beat', kind: 'number', min: 0, max: 32767, value: 0, classic: 0, unit: 'frames a quarter note', found: true,
    implies: ['tempo', 'beat'], set: (v) => [['beat', v]],
  },
  {
    name: 'meter', label: 'Meter', kind: 'number', min: 0, max: 255, value: 0, classic: 0, unit: 'quarter notes a bar', found: true,
    implies: ['tempo', 'beat'], set: (v) => [['meter', v]],
  },
  {
    name: 'release', label: 'Release the last notes', kind: 'check', value: true, classic: false,
    set: (v) => [['release', v ? 1 : 0]],
  },
  {
    name: 'loops', label: 'Loops', kind: 'number', min: 1, max: 1198372, value: 1, classic: 1,
    set: (v) => [['loops', v]],
  },
  {
    name: 'bare', label: 'Read a file that is no YM file as a bare dump', kind: 'check', value: false, classic: false,
    set: (v) => [['bare', v ? 1 : 0]],
  },
  {
    name: 'voices', label: 'Voices', kind: 'voices', value: 'ABC', classic: 'ABC',
    set: (v) => [['voices', (v.includes('A') ? 1 : 0) | (v.includes('B') ? 2 : 0) | (v.includes('C') ? 4 : 0)]],
  },
];

// The General MIDI programs, by number.
export const programnames = (
  'Acoustic Grand Piano|Bright Acoustic Piano|Electric Grand Piano|Honky-tonk Piano|Electric Piano 1|' +
  'Electric Piano 2|Harpsichord|Clavinet|Celesta|Glockenspiel|Music Box|Vibraphone|Marimba|Xylophone|' +
  'Tubular Bells|Dulcimer|Drawbar Organ|Percussive Organ|Rock Organ|Church Organ|Reed Organ|Accordion|' +
  'Harmonica|Tango Accordion|Acoustic Guitar (nylon)|Acoustic Guitar (steel)|Electric Guitar (jazz)|' +
  'Electric Guitar (clean)|Electric Guitar (muted)|Overdriven Guitar|Distortion Guitar|Guitar Harmonics|' +
  'Acoustic Bass|Electric Bass (finger)|Electric Bass (pick)|Fretless Bass|Slap Bass 1|Slap Bass 2|' +
  'Synth Bass 1|Synth Bass 2|Violin|Viola|Cello|Contrabass|Tremolo Strings|Pizzicato Strings|' +
  'Orchestral Harp|Timpani|String Ensemble 1|String Ensemble 2|Synth Strings 1|Synth Strings 2|' +
  'Choir Aahs|Voice Oohs|Synth Voice|Orchestra Hit|Trumpet|Trombone|Tuba|Muted Trumpet|French Horn|' +
  'Brass Section|Synth Brass 1|Synth Brass 2|Soprano Sax|Alto Sax|Tenor Sax|Baritone Sax|Oboe|' +
  'English Horn|Bassoon|Clarinet|Piccolo|Flute|Recorder|Pan Flute|Blown Bottle|Shakuhachi|Whistle|' +
  'Ocarina|Lead 1 (square)|Lead 2 (sawtooth)|Lead 3 (calliope)|Lead 4 (chiff)|Lead 5 (charang)|' +
  'Lead 6 (voice)|Lead 7 (fifths)|Lead 8 (bass + lead)|Pad 1 (new age)|Pad 2 (warm)|Pad 3 (polysynth)|' +
  'Pad 4 (choir)|Pad 5 (bowed)|Pad 6 (metallic)|Pad 7 (halo)|Pad 8 (sweep)|FX 1 (rain)|' +
  'FX 2 (soundtrack)|FX 3 (crystal)|FX 4 (atmosphere)|FX 5 (brightness)|FX 6 (goblins)|FX 7 (echoes)|' +
  'FX 8 (sci-fi)|Sitar|Banjo|Shamisen|Koto|Kalimba|Bagpipe|Fiddle|Shanai|Tinkle Bell|Agogo|Steel Drums|' +
  'Woodblock|Taiko Drum|Melodic Tom|Synth Drum|Reverse Cymbal|Guitar Fret Noise|Breath Noise|Seashore|' +
  'Bird Tweet|Telephone Ring|Helicopter|Applause|Gunshot'
).split('|');
