// The page's figures (bench/web runs this): conversion time against the
// native library, the first load's compressed size, time until usable,
// memory at start; the score view of the input: the time until it is drawn
// and until its cursor follows, beside MuseScore's conversion of the same
// MusicXML to PDF, and the memory with the score open.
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

// 2. Size: the files a first load fetches (as the browser asks for them
// below), and those of the score view, each compressed as a server would.
const sizes = (names) => {
  const t = { raw: 0, gz: 0, br: 0, n: names.length };
  for (const f of names) {
    const b = fs.readFileSync(path.join(a.site, f));
    t.raw += b.length;
    t.gz += zlib.gzipSync(b, { level: 9 }).length;
    t.br += zlib.brotliCompressSync(b).length;
  }
  return t;
};
const firstload = new Set();
const scorefiles = new Set();

// 3. Time until usable: navigation to the converter's module loaded in its
// worker, the page being interactive before that.
let usable = null;
let ready = null;
let score = null;
try {
  const { launch } = await import(path.join(here, '../tests/web/browser.mjs'));
  const { serve } = await import(path.join(here, '../tests/web/serve.mjs'));
  const server = await serve(a.site);
  const { browser, close } = await launch();
  const u = [];
  const r = [];
  const site = `http://127.0.0.1:${server.address().port}/`;
  const fetched = (into) => (r) => {
    const name = decodeURIComponent(new URL(r.url()).pathname.slice(1)) || 'index.html';
    if (r.url().startsWith(site) && fs.existsSync(path.join(a.site, name))) into.add(name);
  };
  for (let k = 0; k < 7; ++k) {
    const page = await browser.newPage();
    await page.setCacheEnabled(false);
    page.on('response', fetched(firstload));
    await page.goto(site);
    await page.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: 20000 });
    const t = await page.evaluate(() => [Number(document.body.dataset.usablems), Number(document.body.dataset.readyms)]);
    u.push(t[0]);
    r.push(t[1]);
    await page.close();
  }
  usable = median(u);
  ready = median(r);

  // 4. The score view of the input: its MusicXML converted by the worker,
  // engraved, its first page shown; then the cursor placed (the score's
  // timing reckoned); the memory of the browser's processes before and
  // after, and the engraving library's own.
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  page.on('response', fetched(scorefiles));
  await page.goto(site);
  await page.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: 20000 });
  await (await page.$('#files')).uploadFile(path.resolve(a.input));
  await page.waitForFunction(() => document.querySelector('#list li .scoredownload[href]') || document.querySelector('#list li.failed'), { timeout: 120000 });
  const rss = () => {
    // The resident memory of the browser and its children, in bytes.
    let sum = 0;
    const pids = [browser.process()?.pid].filter(Boolean);
    for (let i = 0; i < pids.length; ++i) {
      try {
        sum += Number(fs.readFileSync(`/proc/${pids[i]}/statm`, 'utf8').split(' ')[1]) * 4096;
        for (const t of fs.readdirSync(`/proc/${pids[i]}/task`))
          for (const c of fs.readFileSync(`/proc/${pids[i]}/task/${t}/children`, 'utf8').trim().split(/\s+/).filter(Boolean)) pids.push(Number(c));
      } catch {
        /* gone */
      }
    }
    return sum;
  };
  await new Promise((r) => setTimeout(r, 500));
  const before = rss();
  const t0 = Date.now();
  await page.click('#tab-score');
  await page.waitForFunction(() => ['yes', 'failed'].includes(document.querySelector('#view-score').dataset.ready), { timeout: 600000, polling: 100 });
  const drawn = Date.now() - t0;
  const scorestate = await page.evaluate(() => document.querySelector('#view-score').dataset.ready + ' ' + document.querySelector('#pageno').textContent);
  const t1 = Date.now();
  await page.$eval('#seek', (e) => {
    e.value = 60;
    e.dispatchEvent(new Event('input'));
  });
  await page.waitForFunction(() => document.querySelector('#view-score').dataset.measure, { timeout: 600000, polling: 100 });
  const timed = Date.now() - t1;
  const after = rss();
  const engraver = await page.evaluate(() => Number(document.querySelector('#view-score').dataset.memory));
  score = { drawn, timed, before, after, scorestate, engraver };
  await page.close();
  await close();
  server.close();
} catch (e) {
  console.log('(no browser figures: ' + e.message + ')');
}

const mib = (b) => (b / 1048576).toFixed(1) + ' MiB';
const ms = (ns) => (ns / 1e6).toFixed(2) + ' ms';
console.log(`input: ${a.input} (${input.length} bytes, ${size} bytes of MIDI)`);
console.log(`conversion: WebAssembly in node ${ms(median(wasmtimes))}, native library ${ms(median(nativetimes))}: ${median(ratios).toFixed(2)} x native (goal 1.6)`);
console.log(`the page's conversion with its facts (the notes counted): ${ms(median(withfacts))}`);
const first = sizes([...firstload].sort());
const extra = sizes([...scorefiles].filter((f) => !firstload.has(f)).sort());
console.log(`first load: ${first.n} files, ${first.raw} bytes, ${first.gz} gzip -9, ${first.br} brotli (goal under 200 KB compressed)`);
console.log(`the score view adds ${extra.n} files when first opened: ${extra.raw} bytes, ${extra.gz} gzip -9, ${extra.br} brotli`);
if (usable !== null)
  console.log(`page usable after ${usable.toFixed(0)} ms, the converter loaded after ${ready.toFixed(0)} ms in headless Chromium (goal 1 s)`);
console.log(`memory: ${mib(startmemory)} at start (goal 16 MiB), ${mib(grown)} after converting the input`);
if (score) {
  console.log(`score view of the input in headless Chromium (${score.scorestate}): drawn ${(score.drawn / 1000).toFixed(1)} s after opening it, the cursor placed ${(score.timed / 1000).toFixed(1)} s later`);
  console.log(`memory: the browser's processes (resident, summed) ${mib(score.before)} before opening the score, ${mib(score.after)} with it open, ${mib(score.after - score.before)} more; the engraving library's own ${mib(score.engraver)}`);
}
// MuseScore 3 converting the same MusicXML to PDF, for comparison.
const mscore = spawnSync('sh', ['-c', 'command -v mscore3 || command -v musescore3'], { encoding: 'utf8' }).stdout.trim();
if (mscore) {
  const tmp = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'ymscore-bench-'));
  const xml = path.join(tmp, 'x.musicxml');
  const r = s.convert(input, { classic: false, set: [['output', 1]] }, false);
  fs.writeFileSync(xml, r.midi);
  const t = Date.now();
  const run = spawnSync(mscore, ['-o', path.join(tmp, 'x.pdf'), xml], { env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' }, encoding: 'utf8', timeout: 1200000 });
  const took = Date.now() - t;
  const ok = run.status === 0 && fs.existsSync(path.join(tmp, 'x.pdf'));
  console.log(`MuseScore 3 (${path.basename(mscore)} -o x.pdf) on the same MusicXML (${r.midi.length} bytes): ${ok ? (took / 1000).toFixed(1) + ' s' : 'failed: ' + (run.stderr || '').trim().split('\n').pop()}`);
  fs.rmSync(tmp, { recursive: true, force: true });
}
