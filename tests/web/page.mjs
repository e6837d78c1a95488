// The page in headless Chromium, served from 127.0.0.1 as any static
// server would: corpus files chosen through its file input become the
// command line's bytes in every usual option set, the download is named
// and filled as the command line's output, the roll is drawn, playback
// starts and its cursor moves, and damaged files get the command line's
// words.
import fs from 'node:fs';
import path from 'node:path';
import { args, damaged, native, nativeinfo, optionsets, sample, skip, tempdir } from './common.mjs';
import { launch, missing } from './browser.mjs';
import { serve } from './serve.mjs';

const a = args();
if (!fs.existsSync(path.join(a.site, 'ymscore.wasm'))) skip('no WebAssembly build in ' + a.site + ' (run scripts/wasm)');
if (!fs.existsSync(path.join(a.corpus, 'ym5'))) skip('no corpus at ' + a.corpus);

let browser, close;
try {
  ({ browser, close } = await launch());
} catch (e) {
  if (e instanceof missing) skip(e.message);
  throw e;
}
const server = await serve(a.site);
const url = `http://127.0.0.1:${server.address().port}/`;
const dir = tempdir('ymscore-page-');
let failures = 0;
const fail = (what) => {
  ++failures;
  console.log('FAIL: ' + what);
};
const check = (ok, what) => ok || fail(what);

async function open() {
  const page = await browser.newPage();
  page.on('pageerror', (e) => fail('page error: ' + e.message));
  page.on('console', (m) => m.type() === 'error' && fail('console error: ' + m.text()));
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: 20000 });
  return page;
}

// Chooses the files through the input and waits for every conversion.
async function convert(page, files) {
  const input = await page.$('#files');
  await input.uploadFile(...files);
  await page.waitForFunction(
    (n) => {
      const li = [...document.querySelectorAll('#list li')];
      return li.length === n && li.every((x) => x.classList.contains('done') || x.classList.contains('failed'));
    },
    { timeout: 60000 },
    files.length
  );
  return page.$$eval('#list li', (list) =>
    list.map((li) => ({ state: li.className, text: li.querySelector('.state').textContent, name: li.querySelector('.download').download || null }))
  );
}

// The bytes of the n-th download link, read back from its blob.
async function linkbytes(page, n) {
  const b64 = await page.evaluate(async (n) => {
    const a = document.querySelectorAll('#list li .download')[n];
    const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, n);
  return Buffer.from(b64, 'base64');
}

const midiname = (file) => {
  const base = path.basename(file);
  const dot = base.lastIndexOf('.');
  return (dot > 0 ? base.slice(0, dot) : base) + '.mid';
};

try {
  const files = sample(a.corpus, a.each === 'all' ? Infinity : Number(a.each || 2));
  for (const set of optionsets) {
    const page = await open();
    // The classic rules first, as they change what was not chosen.
    if (set.page.classic) await page.click('#classic');
    for (const [k, v] of Object.entries(set.page)) if (k !== 'classic') await page.select('#opt-' + k, v);
    const got = await convert(page, files);
    for (let i = 0; i < files.length; ++i) {
      const want = native(a.native, files[i], set.cli, dir);
      if (!want.midi) {
        fail(`${files[i]} ${set.name}: the command line failed: ${want.message}`);
        continue;
      }
      if (!got[i].state.includes('done')) {
        fail(`${files[i]} ${set.name}: ${got[i].text}`);
        continue;
      }
      check(got[i].name === midiname(files[i]), `${files[i]}: the download is named ${got[i].name}`);
      check((await linkbytes(page, i)).equals(want.midi), `${files[i]} ${set.name}: bytes differ from the command line's`);
    }

    if (set.name === 'default') {
      // A real download: its name and bytes.
      const cdp = await page.createCDPSession();
      const downloads = path.join(dir, 'downloads');
      fs.mkdirSync(downloads, { recursive: true });
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await page.click('#list li .download');
      const saved = path.join(downloads, midiname(files[0]));
      for (let t = 0; t < 100 && !fs.existsSync(saved); ++t) await new Promise((r) => setTimeout(r, 100));
      const want = native(a.native, files[0], [], dir);
      check(fs.existsSync(saved) && fs.readFileSync(saved).equals(want.midi), 'the downloaded file is not the command line\'s output');

      // The roll of the file shown first, as soon as it was converted: notes
      // across its width, not squeezed to one side.
      const spread = await page.evaluate(() => {
        const c = document.querySelector('#roll canvas.notes');
        const half = Math.floor(c.width / 2);
        const d = c.getContext('2d').getImageData(half, 0, c.width - half, c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 200 && Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]) > 60) ++n;
        return n;
      });
      check(spread > 50, 'the roll of the first file has no notes in its right half');

      // The roll of the chosen file: pixels in the voices' colours.
      await page.click('#list li:nth-child(4) .name');
      const colours = await page.evaluate(() => {
        const c = document.querySelector('#roll canvas.notes');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const want = [[0xe8, 0x55, 0x3e], [0x2f, 0x9f, 0xd8], [0x6c, 0xb3, 0x3f]];
        const count = [0, 0, 0];
        for (let i = 0; i < d.length; i += 4) {
          if (d[i + 3] < 200) continue;
          want.forEach((w, k) => {
            if (Math.abs(d[i] - w[0]) < 40 && Math.abs(d[i + 1] - w[1]) < 40 && Math.abs(d[i + 2] - w[2]) < 40) ++count[k];
          });
        }
        return count;
      });
      check(colours.filter((n) => n > 50).length >= 2, 'the roll shows too few notes: ' + colours);

      // Its facts: --info's lines (the names where they are plain ASCII;
      // an empty name is not shown).
      await page.waitForFunction(() => document.querySelectorAll('#facts div').length > 0, { timeout: 20000 });
      const shown = await page.$$eval('#facts div', (rows) => rows.map((r) => [r.querySelector('dt').textContent, r.querySelector('dd').textContent]));
      const lines = nativeinfo(a.native, files[3]).filter(([k, v]) => v !== '' || !['name', 'author', 'comment'].includes(k));
      check(shown.length === lines.length && lines.every(([k, v], n) => shown[n][0] === k && (shown[n][1] === v || /[^\x20-\x7e]/.test(v))),
        `the facts shown are not --info's: ${JSON.stringify(shown)}`);

      // Playback: the audio runs and the cursor moves, then stops.
      await page.click('#play');
      await page.waitForFunction(() => document.body.dataset.playing === 'yes', { timeout: 5000 });
      const t0 = await page.$eval('#seek', (e) => Number(e.value));
      await new Promise((r) => setTimeout(r, 1000));
      const t1 = await page.$eval('#seek', (e) => Number(e.value));
      const audio = await page.evaluate(() => document.body.dataset.audio);
      check(audio === 'running', 'the audio is ' + audio);
      check(t1 > t0 + 0.3, `the cursor did not move: ${t0} to ${t1}`);
      await page.click('#play');
      check((await page.evaluate(() => document.body.dataset.playing)) === 'no', 'playback did not stop');

      // Seek: a click on the roll moves the cursor there; playing goes on from it.
      const box = await (await page.$('#roll')).boundingBox();
      const span = await page.$eval('#seek', (e) => Number(e.max));
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      const at = await page.$eval('#seek', (e) => Number(e.value));
      check(at > 1 && at < span, `a click in the middle of the roll went to ${at} s`);
      await page.click('#play');
      await new Promise((r) => setTimeout(r, 600));
      const later = await page.$eval('#seek', (e) => Number(e.value));
      check(later > at + 0.2 && later < at + 5, `playing from ${at} s went to ${later} s`);
      await page.click('#play');
      if (a.screenshot) {
        await page.setViewport({ width: 1100, height: 900 });
        await new Promise((r) => setTimeout(r, 300));
        await page.screenshot({ path: a.screenshot, fullPage: true });
      }
    }
    await page.close();
  }

  // A file dropped on the page converts as one chosen does.
  {
    const page = await open();
    const file = files[files.length - 1];
    await page.evaluate((b64, name) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const t = new DataTransfer();
      t.items.add(new File([bytes], name));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: t, bubbles: true, cancelable: true }));
    }, fs.readFileSync(file).toString('base64'), path.basename(file));
    await page.waitForFunction(() => document.querySelector('#list li.done, #list li.failed'), { timeout: 60000 });
    check((await linkbytes(page, 0)).equals(native(a.native, file, [], dir).midi), 'a dropped file: bytes differ from the command line\'s');
    await page.close();
  }

  // Damaged files: the command line's words after the file's name.
  const page = await open();
  const bad = damaged(a.corpus).map((d) => {
    const p = path.join(dir, d.name);
    fs.writeFileSync(p, d.bytes);
    return p;
  });
  const got = await convert(page, bad);
  bad.forEach((p, i) => {
    const want = native(a.native, p, [], dir);
    const text = path.basename(p) + ': ' + want.message;
    check(got[i].state.includes('failed') && got[i].text === text, `${path.basename(p)}: the page says "${got[i].text}", not "${text}"`);
  });
  await page.close();

  // Offline once loaded: the page comes back from its service worker's
  // cache without the server and still converts.
  {
    const page = await open();
    await page.evaluate(async () => {
      const r = await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller) await new Promise((ok) => navigator.serviceWorker.addEventListener('controllerchange', ok));
      return !!r.active;
    });
    await page.setOfflineMode(true);
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: 20000 });
    const got = await convert(page, [files[0]]);
    check(got[0].state.includes('done'), 'offline: ' + got[0].text);
    check((await linkbytes(page, 0)).equals(native(a.native, files[0], [], dir).midi), 'offline: bytes differ from the command line\'s');
    await page.close();
  }
} finally {
  await close();
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
console.log(failures ? `${failures} failures` : 'the page converts, draws, plays and fails as the command line does');
process.exit(failures ? 1 : 0);
