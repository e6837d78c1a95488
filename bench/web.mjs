// The page's figures (bench/web runs this): conversion time against the
// native library, compressed size, time until usable, memory at start.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const a = {};
for (let i = 2; i < process.argv.length; i += 2) a[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const require = createRequire(import.meta.url);
const median = (v) => [...v].sort((x, y) => x - y)[Math.floor(v.length / 2)];
const input = fs.readFileSync(a.input);

// 1. Conversion: the module in node against the native library, in
// alternating rounds of the same number of timed conversions each.
const ymscoremodule = require(path.resolve(a.site, 'ymscore.js'));
const { ymsession } = require(path.resolve(a.site, 'session.js'));
const m = await ymscoremodule({ wasmBinary: fs.readFileSync(path.join(a.site, 'ymscore.wasm')) });
const startmemory = m.HEAPU8.length;
const s = ymsession(m);
const runs = 21;
const rounds = 7;
const wasmtimes = [];
const nativetimes = [];
const ratios = [];
let size = 0;
// The conversion alone, as the native yardstick does it; the page also
// asks for the facts of the conversion (frames played, notes struck).
const wasmround = (facts = false) => {
  const t = [];
  for (let i = 0; i < runs; ++i) {
    const a0 = process.hrtime.bigint();
    const r = s.convert(input, { classic: false, set: [] }, facts);
    t.push(Number(process.hrtime.bigint() - a0));
    if (r.fault !== 0) throw new Error(r.message);
    size = r.midi.length;
  }
  return median(t);
};
const nativeround = () => {
  const r = spawnSync(a.convtime, [a.input, String(runs)], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error('convtime: ' + r.stderr);
  const [ns, bytes] = r.stdout.trim().split(' ').map(Number);
  if (bytes !== size && size) throw new Error('the native library wrote ' + bytes + ' bytes, the module ' + size);
  return ns;
};
wasmround(); // the first conversion grows the memory
const withfacts = [];
for (let k = 0; k < rounds; ++k) {
  let w;
  let n;
  if (k % 2) {
    n = nativeround();
    w = wasmround();
  } else {
    w = wasmround();
    n = nativeround();
  }
  wasmtimes.push(w);
  withfacts.push(wasmround(true));
  nativetimes.push(n);
  ratios.push(w / n);
}
const grown = m.HEAPU8.length;

// 2. Size: every file of the page, each compressed as a server would.
let raw = 0;
let gz = 0;
let br = 0;
for (const f of fs.readdirSync(a.site)) {
  const b = fs.readFileSync(path.join(a.site, f));
  raw += b.length;
  gz += zlib.gzipSync(b, { level: 9 }).length;
  br += zlib.brotliCompressSync(b).length;
}

// 3. Time until usable: navigation to the converter's module loaded in its
// worker, the page being interactive before that.
let usable = null;
let ready = null;
try {
  const { launch } = await import(path.join(here, '../tests/web/browser.mjs'));
  const { serve } = await import(path.join(here, '../tests/web/serve.mjs'));
  const server = await serve(a.site);
  const { browser, close } = await launch();
  const u = [];
  const r = [];
  for (let k = 0; k < 7; ++k) {
    const page = await browser.newPage();
    await page.setCacheEnabled(false);
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: 20000 });
    const t = await page.evaluate(() => [Number(document.body.dataset.usablems), Number(document.body.dataset.readyms)]);
    u.push(t[0]);
    r.push(t[1]);
    await page.close();
  }
  await close();
  server.close();
  usable = median(u);
  ready = median(r);
} catch (e) {
  console.log('(no browser figures: ' + e.message + ')');
}

const mib = (b) => (b / 1048576).toFixed(1) + ' MiB';
const ms = (ns) => (ns / 1e6).toFixed(2) + ' ms';
console.log(`input: ${a.input} (${input.length} bytes, ${size} bytes of MIDI)`);
console.log(`conversion: WebAssembly in node ${ms(median(wasmtimes))}, native library ${ms(median(nativetimes))}: ${median(ratios).toFixed(2)} x native (goal 1.6)`);
console.log(`the page's conversion with its facts (the notes counted): ${ms(median(withfacts))}`);
console.log(`size: ${raw} bytes, ${gz} gzip -9, ${br} brotli (goal under 200 KB compressed)`);
if (usable !== null)
  console.log(`page usable after ${usable.toFixed(0)} ms, the converter loaded after ${ready.toFixed(0)} ms in headless Chromium (goal 1 s)`);
console.log(`memory: ${mib(startmemory)} at start (goal 16 MiB), ${mib(grown)} after converting the input`);
