// The page's MIDI reader, which the roll draws and the synthesizer plays:
// a small file of known events read back into notes, bends, expression,
// times and bar lines.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = fs.readFileSync(path.join(here, '../../web/midi.js'), 'utf8');
const { readmidi, valueat, firstfrom } = await import('data:text/javascript,' + encodeURIComponent(source));

const chunk = (id, body) => [...Buffer.from(id), body.length >>> 24, (body.length >> 16) & 255, (body.length >> 8) & 255, body.length & 255, ...body];
const head = chunk('MThd', [0, 1, 0, 2, 0, 32]); // format 1, two tracks, 32 ticks a quarter
// Tempo track: 3/4, 640,000 us a quarter, then 320,000 from tick 96.
const tempo = chunk('MTrk', [
  0, 0xff, 0x58, 4, 3, 2, 0x18, 8,
  0, 0xff, 0x51, 3, 0x09, 0xc4, 0x00,
  96, 0xff, 0x51, 3, 0x04, 0xe2, 0x00,
  0, 0xff, 0x2f, 0,
]);
// Channel A: bend range 12 semitones by RPN 0, expression 64, a note under
// running status ended by velocity 0, a bend up a semitone, a note struck
// again on its own key in the same tick, a note-off event, and a note left
// open at the end.
const voice = chunk('MTrk', [
  0, 0xb0, 101, 0, 0, 100, 0, 0, 6, 12, 0, 38, 0,
  0, 11, 64,
  0, 0x90, 60, 100,
  32, 60, 0, 0, 60, 90,
  0, 0xe0, 0x2b, 0x4a, // 9515: 1323 of 8192 up
  32, 0x80, 60, 0,
  32, 0x90, 67, 127,
  64, 0xff, 0x2f, 0,
]);
const song = readmidi(new Uint8Array([...head, ...tempo, ...voice]));

// Times: 32 ticks at 640,000 us are 0.64 s; from tick 96 at half that.
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${what}: ${a}, not ${b}`);
assert.equal(song.notes.length, 3);
const [a, b, c] = song.notes;
assert.deepEqual([a.ch, a.key, a.vel], [0, 60, 100]);
near(a.start, 0, 'first start');
near(a.end, 0.64, 'first end (velocity 0)');
assert.deepEqual([b.key, b.vel], [60, 90]);
near(b.start, 0.64, 'second start (struck again in the same tick)');
near(b.end, 1.28, 'second end (note-off)');
assert.deepEqual([c.key, c.vel], [67, 127]);
near(c.start, 1.92, 'third start (before the tempo change at tick 96)');
near(c.end, 1.92 + 0.64, 'third end: left open, ended with its track, 64 ticks at the faster tempo');
near(song.duration, 2.56, 'duration');

// Bend in cents through the range the RPN set, expression from CC 11.
const ch = song.channels[0];
assert.equal(ch.range, 1200);
assert.equal(ch.bends.length, 1);
near(ch.bends[0].v, ((((0x4a << 7) | 0x2b) - 8192) / 8192) * 1200, 'bend');
near(valueat(ch.exprs, 0.5, 1), 64 / 127, 'expression');
near(valueat(ch.bends, 0.1, 0), 0, 'no bend before the first');
assert.ok(ch.used && !song.channels[1].used);

// Bars of 3/4: 96 ticks, 1.92 s, then 64 ticks more to the end.
assert.equal(song.bars.length, 2);
near(song.bars[1], 1.92, 'second bar');
assert.equal(firstfrom(song.notes, 1), 2);

// A file it cannot follow is an error, not a crash.
for (const bad of [new Uint8Array([1, 2, 3]), new Uint8Array([...head, ...chunk('MTrk', [0, 0x90, 60])]), new Uint8Array([...head.slice(0, 8), 0, 1, 0, 1, 0x80, 0])])
  assert.throws(() => readmidi(bad));
console.log('the MIDI reader reads notes, bends, expression, tempo changes and bars as written');
