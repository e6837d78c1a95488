// The WebAssembly conversion in node, through the page's own session code,
// against the native program: the same MIDI bytes for a sample of the
// corpus in the usual option sets, the same facts as --info, the same words
// for a damaged file.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { args, damaged, native, nativeinfo, nativescore, optionsets, pickupfile, sample, skip, tempdir, words as expectwords } from './common.mjs';

const a = args();
const require = createRequire(import.meta.url);
if (!fs.existsSync(path.join(a.site, 'ymscore.wasm'))) skip('no WebAssembly build in ' + a.site + ' (run scripts/wasm)');
if (!fs.existsSync(path.join(a.corpus, 'ym5'))) skip('no corpus at ' + a.corpus);

const ymscoremodule = require(path.resolve(a.site, 'ymscore.js'));
const { ymsession } = require(path.resolve(a.site, 'session.js'));
// The page's module, as ES module source whatever node takes a .js for.
const optionsource = fs.readFileSync(path.join(a.site, 'options.js'), 'utf8');
const { options } = await import('data:text/javascript,' + encodeURIComponent(optionsource));
const factsource = fs.readFileSync(path.join(a.site, 'facts.js'), 'utf8');
const { factlines, words } = await import('data:text/javascript,' + encodeURIComponent(factsource));
const m = await ymscoremodule({ wasmBinary: fs.readFileSync(path.join(a.site, 'ymscore.wasm')) });
const s = ymsession(m);
const dir = tempdir('ymscore-web-');

// The page's option table turned into the session's options, as the page
// does: every option at its default (or classic) value but those given.
function pageoptions(given) {
  const classic = !!given.classic;
  const set = [];
  for (const o of options) set.push(...o.set(o.name in given ? given[o.name] : o[classic ? 'classic' : 'value']));
  return { classic, set };
}

let failures = 0;
const fail = (what) => {
  ++failures;
  console.log('FAIL: ' + what);
};

// --each N: files of each folder (--each all: the whole corpus).
const files = sample(a.corpus, a.each === 'all' ? Infinity : Number(a.each || 8));
let compared = 0;
for (const file of files) {
  const bytes = fs.readFileSync(file);
  for (const set of optionsets) {
    const want = native(a.native, file, set.cli, dir);
    const got = s.convert(bytes, pageoptions(set.page));
    if (want.midi) {
      if (got.fault !== 0) fail(`${file} ${set.name}: ${got.message}`);
      else if (!Buffer.from(got.midi).equals(want.midi)) fail(`${file} ${set.name}: bytes differ from the command line's`);
      else ++compared;
    } else if (got.message !== want.message) {
      fail(`${file} ${set.name}: "${got.message}", the command line says "${want.message}"`);
    }
  }
  // The facts --info prints, as the page words them, line by line (the
  // names where they are plain ASCII: the page shows the others in code
  // page 437).
  for (const set of optionsets) {
    const want = nativeinfo(a.native, file, set.cli);
    const got = factlines(s.inspect(bytes, pageoptions(set.page)).info);
    if (got.length !== want.length) fail(`${file} ${set.name}: ${got.length} lines of facts, --info prints ${want.length}`);
    want.forEach(([k, v], n) => {
      const [gk, gv] = got[n] || [];
      if (gk !== k || (gv !== v && !/[^\x20-\x7e]/.test(v))) fail(`${file} ${set.name}: "${gk}: ${gv}", --info says "${k}: ${v}"`);
    });
  }
}

// The score of each file, in the option sets that write one: the command
// line's MusicXML bytes (when it writes scores).
let scores = 0;
let pending = null;
for (const file of files) {
  const bytes = fs.readFileSync(file);
  for (const set of optionsets.filter((x) => x.name !== '--classic')) {
    const want = nativescore(a.native, file, set.cli, dir);
    if (want.pending) {
      pending = want.pending;
      break;
    }
    if (want.usage) {
      fail(`${set.name}: the command line writes no score: ${want.usage}`);
      continue;
    }
    const o = pageoptions(set.page);
    const got = s.convert(bytes, { ...o, set: [...o.set, ['output', 1]] }, false);
    if (want.xml) {
      if (got.fault !== 0) fail(`${file} ${set.name}, the score: ${got.message}`);
      else if (!Buffer.from(got.midi).equals(want.xml)) fail(`${file} ${set.name}: the score differs from the command line's`);
      else ++scores;
    } else if (got.message !== want.message) {
      fail(`${file} ${set.name}, the score: "${got.message}", the command line says "${want.message}"`);
    }
  }
  if (pending) break;
}
if (pending) console.log('PENDING: the scores against the command line\'s: ' + pending);

// The facts in words of a song with a pickup and a change of speed, held
// against --info's numbers.
{
  const info = pickupfile(a.native, a.corpus);
  if (!info) fail('no corpus file with a pickup and a change of speed');
  else {
    const got = words(s.inspect(fs.readFileSync(info.file), pageoptions({})).info, path.basename(info.file));
    const want = expectwords(info);
    for (const k of Object.keys(want))
      if (JSON.stringify(got[k]) !== JSON.stringify(want[k])) fail(`${info.file}: the words' ${k} are ${JSON.stringify(got[k])}, not ${JSON.stringify(want[k])}`);
  }
}

// The words of facts no corpus file needs to have: a table of cases.
{
  const base = { format: 5, formatname: 'YM5', packed: 0, frames: 3000, rate: 50, clock: 1773400, loop: 0, digidrums: 0,
    name: new Uint8Array(), author: new Uint8Array(), comment: new Uint8Array(), envelope: 0, buzzers: 0, samples: 0,
    beat: 20, rows: 4, meter: 3, downbeat: 10, sections: 1, section: [{ frame: 0, beat: 20, rows: 4, swing: 0, meter: 3 }] };
  const cases = [
    [{}, 'lines', ['1:00 · ♩ = 150, 3/4, a pickup of ½ beat', 'A 1.7734 MHz chip at 50 frames a second · YM5, not packed']],
    [{ downbeat: 0, section: [{ frame: 0, beat: 20, rows: 6, swing: 4, meter: 3 }] }, 'lines', ['1:00 · ♩ = 150, 3/4, shuffled', 'A 1.7734 MHz chip at 50 frames a second · YM5, not packed']],
    [{ downbeat: 25 }, 'lines', ['1:00 · ♩ = 150, 3/4, a pickup of 1¼ beats', 'A 1.7734 MHz chip at 50 frames a second · YM5, not packed']],
    [{ beat: 0, sections: 0, section: [], format: 0, formatname: 'YM3', packed: 1, rate: 0, frames: 180000, digidrums: 1 }, 'lines',
      ['1:00:00, no steady beat found', 'A 1.7734 MHz chip at 50 frames a second · a file of no known format, read as YM3, packed in an LHA archive, 1 sample drum']],
    [{ envelope: 0.1782, buzzers: 0.004, samples: 0 }, 'lines', ['1:00 · ♩ = 150, 3/4, a pickup of ½ beat', 'A 1.7734 MHz chip at 50 frames a second · YM5, not packed',
      'Beside the tones: the envelope in 18% of the frames, buzzers in under 1%.']],
    [{ sections: 3, section: [{ frame: 0, beat: 20, rows: 4, swing: 0, meter: 3 }, { frame: 1500, beat: 28, rows: 4, swing: 0, meter: 3 }, { frame: 2950, beat: 28, rows: 4, swing: 0, meter: 4 }] },
      'changes', ['from 0:30: ♩ = 107', 'from 0:59: ♩ = 107, 4/4']],
    [{ name: Uint8Array.from([0x84, 0x41, 0x20]), author: Uint8Array.from([0x42]) }, 'title', 'äA'],
    [{}, 'title', 'file.ym'],
  ];
  for (const [change, key, want] of cases) {
    const got = words({ ...base, ...change }, 'file.ym')[key];
    if (JSON.stringify(got) !== JSON.stringify(want)) fail(`the words' ${key} of ${JSON.stringify(change)}: ${JSON.stringify(got)}, not ${JSON.stringify(want)}`);
  }
}

// Damaged files: the library's words, as the command line prints them.
for (const d of damaged(a.corpus)) {
  const p = path.join(dir, d.name);
  fs.writeFileSync(p, d.bytes);
  const want = native(a.native, p, [], dir);
  const got = s.convert(d.bytes, pageoptions({}));
  if (!want.message) fail(`${d.name}: the command line converted it`);
  else if (got.fault === 0 || got.message !== want.message) fail(`${d.name}: "${got.message}", the command line says "${want.message}"`);
}
// Too many loops: the command line's words, and the facts still there.
{
  const file = files[files.length - 1];
  const want = native(a.native, file, ['--loops=100000'], dir);
  const got = s.convert(fs.readFileSync(file), pageoptions({ loops: 100000 }));
  if (got.message !== want.message) fail(`--loops=100000: "${got.message}", the command line says "${want.message}"`);
  if (!got.info || !(got.info.frames > 0)) fail('--loops=100000: no facts of the file');
}
// Larger than the library takes: refused before reading.
const big = new Uint8Array(s.limit + 1);
const r = s.convert(big, pageoptions({}));
if (r.message !== 'larger than 16777216 bytes') fail('an input over the limit: ' + r.message);
// And the session still converts after every failure.
const again = s.convert(fs.readFileSync(files[0]), pageoptions({}));
if (again.fault !== 0) fail('no conversion after the failures: ' + again.message);

fs.rmSync(dir, { recursive: true, force: true });
console.log(`${files.length} files, ${compared} conversions and ${scores} scores identical to the command line's, ${failures} failures`);
process.exit(failures ? 1 : 0);
