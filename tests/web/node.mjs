// The WebAssembly conversion in node, through the page's own session code,
// against the native program: the same MIDI bytes for a sample of the
// corpus in the usual option sets, the same facts as --info, the same words
// for a damaged file.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { args, damaged, native, nativeinfo, optionsets, sample, skip, tempdir } from './common.mjs';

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
const { factlines } = await import('data:text/javascript,' + encodeURIComponent(factsource));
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
console.log(`${files.length} files, ${compared} conversions identical to the command line's, ${failures} failures`);
process.exit(failures ? 1 : 0);
