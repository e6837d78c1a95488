// The page in headless Chromium, served from 127.0.0.1 as any static
// server would: corpus files chosen through its file input become the
// command line's bytes in every usual option set, the download is named
// and filled as the command line's output, the roll is drawn, playback
// starts and its cursor moves, and damaged files get the command line's
// words. The file chooser is reached and opened from the keyboard, the
// facts are said in words, the score is drawn and followed, and the
// accessibility checker finds nothing serious.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { args, damaged, native, nativeinfo, nativescore, optionsets, pickupfile, sample, scorenotes, skip, tempdir, words } from './common.mjs';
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
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const at = (page) => page.$eval('#seek', (e) => Number(e.dataset.at));

// The accessibility checker's violations of serious or critical impact.
const axesource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
async function axe(page, when) {
  if (!(await page.evaluate(() => !!window.axe))) await page.evaluate(axesource);
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
  });
  for (const v of found) fail(`accessibility, ${when}: ${v}`);
}

async function open(asked = null) {
  const page = await browser.newPage();
  if (asked) page.on('request', (r) => asked.push(new URL(r.url()).pathname));
  page.on('pageerror', (e) => fail('page error: ' + e.message));
  page.on('console', (m) => m.type() === 'error' && fail('console error: ' + m.text()));
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: 20000 });
  return page;
}

// Chooses the files through the input and waits for every conversion.
async function convert(page, files) {
  const before = await page.$$eval('#list li', (l) => l.length);
  const input = await page.$('#files');
  await input.uploadFile(...files);
  await page.waitForFunction(
    (n) => {
      const li = [...document.querySelectorAll('#list li')];
      return li.length === n && li.every((x) => x.classList.contains('done') || x.classList.contains('failed'));
    },
    { timeout: 60000 },
    before + files.length
  );
  return page.$$eval('#list li', (list) =>
    list.map((li) => ({ state: li.className, text: li.querySelector('.state').textContent, name: li.querySelector('.download').download || null }))
  );
}

// The score view open on the file shown, drawn.
async function openscore(page) {
  await page.click('#tab-score');
  await page.waitForFunction(() => ['yes', 'failed', 'no'].includes(document.querySelector('#view-score').dataset.ready) && document.querySelector('#scorestate').textContent !== 'converting…',
    { timeout: 120000 });
  return page.evaluate(() => ({ ready: document.querySelector('#view-score').dataset.ready, state: document.querySelector('#scorestate').textContent }));
}

// The bytes of the n-th download link, read back from its blob.
async function linkbytes(page, n, which = '.download') {
  const b64 = await page.evaluate(async (n, which) => {
    const a = document.querySelectorAll('#list li ' + which)[n];
    const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, n, which);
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

    if (set.page.classic) {
      // As the command line refuses --format=musicxml with --classic, no score.
      await pause(500);
      const links = await page.$$eval('#list li .scoredownload[href]', (l) => l.length);
      check(links === 0, `${links} scores offered by the old converter's rules`);
      await page.click('#tab-score');
      await page.waitForFunction(() => /old converter/.test(document.querySelector('#scorestate').textContent), { timeout: 20000 })
        .catch(async () => fail('the score view under the old rules says: ' + (await page.$eval('#scorestate', (e) => e.textContent))));
      await page.click('#tab-roll');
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
      const t0 = await at(page);
      await new Promise((r) => setTimeout(r, 1000));
      const t1 = await at(page);
      const audio = await page.evaluate(() => document.body.dataset.audio);
      check(audio === 'running', 'the audio is ' + audio);
      check(t1 > t0 + 0.3, `the cursor did not move: ${t0} to ${t1}`);
      await page.click('#play');
      check((await page.evaluate(() => document.body.dataset.playing)) === 'no', 'playback did not stop');

      // Seek: a click on the roll moves the cursor there; playing goes on from it.
      const box = await (await page.$('#roll')).boundingBox();
      const span = await page.$eval('#seek', (e) => Number(e.max));
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      const there = await at(page);
      check(there > 1 && there < span, `a click in the middle of the roll went to ${there} s`);
      await page.click('#play');
      await new Promise((r) => setTimeout(r, 600));
      const later = await at(page);
      check(later > there + 0.2 && later < there + 5, `playing from ${there} s went to ${later} s`);
      await page.click('#play');
      if (a.screenshot) {
        await page.setViewport({ width: 1100, height: 900 });
        await new Promise((r) => setTimeout(r, 300));
        await page.screenshot({ path: a.screenshot, fullPage: true });
      }
    }
    await page.close();
  }

  // From the keyboard: the first Tab reaches the file chooser, Enter opens
  // it, and the file given to it converts. The facts of a song with a
  // pickup and a change of speed are said in words. At 1280 x 800 the roll
  // and its legend are in view; the drums have a lane of their own below
  // the voices. The slider moves a second an arrow key, a bar a page key.
  {
    const page = await open();
    await page.setViewport({ width: 1280, height: 800 });
    await axe(page, 'the empty page');
    await page.select('#opt-drums', 'noise');
    await page.keyboard.press('Tab');
    check((await page.evaluate(() => document.activeElement.id)) === 'files', 'the first Tab does not reach the file chooser');
    const info = pickupfile(a.native, a.corpus);
    // (The browser takes a moment to hand the chooser to the test.)
    const opened = page.waitForFileChooser({ timeout: 10000 });
    await pause(300);
    await page.keyboard.press('Enter');
    const chooser = await opened;
    await chooser.accept([info.file]);
    await page.waitForFunction(() => document.querySelector('#list li.done, #list li.failed'), { timeout: 60000 });
    check((await linkbytes(page, 0)).equals(native(a.native, info.file, ['--drums'], dir).midi), 'the file chosen from the keyboard: bytes differ from the command line\'s');

    const want = words(info);
    await page.waitForFunction(() => document.querySelector('#about .beat'), { timeout: 20000 });
    const said = await page.evaluate(() => ({
      title: document.querySelector('#title').textContent,
      filename: document.querySelector('#filename').textContent,
      lines: [...document.querySelectorAll('#about p:not(.changes):not(.comment)')].map((p) => p.textContent),
      changes: document.querySelector('#about .changes')?.textContent || '',
      detailsopen: document.querySelector('#details').open,
    }));
    check(said.title === `${want.title} by ${want.author}`, `the heading is "${said.title}", not the song's name and author`);
    check(said.filename === path.basename(info.file), `the file's name under the heading is "${said.filename}"`);
    check(JSON.stringify(said.lines) === JSON.stringify(want.lines), `the facts in words: ${JSON.stringify(said.lines)}, not ${JSON.stringify(want.lines)}`);
    check(said.changes === want.changes.join(' · '), `the changes of speed: "${said.changes}", not "${want.changes.join(' · ')}"`);
    check(!said.detailsopen, '--info\'s lines are not behind the details');

    const fold = await page.evaluate(() => [document.querySelector('#roll').getBoundingClientRect().bottom, document.querySelector('.legend').getBoundingClientRect().bottom]);
    check(fold[0] <= 800 && fold[1] <= 800, `at 1280 x 800 the roll ends at ${fold[0]} px, its legend at ${fold[1]} px`);

    // Drum hits in their colour, all in the lane at the bottom of the roll.
    await page.click('#fit');
    const drums = await page.evaluate(() => {
      const c = document.querySelector('#roll canvas.notes');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const lane = 60 * (window.devicePixelRatio || 1);
      let inlane = 0;
      let above = 0;
      for (let i = 0; i < d.length; i += 4) {
        if (d[i + 3] < 120 || Math.abs(d[i] - 0xb0) > 30 || Math.abs(d[i + 1] - 0x7c) > 30 || Math.abs(d[i + 2] - 0xd8) > 30) continue;
        if (Math.floor(i / 4 / c.width) >= c.height - lane) ++inlane;
        else ++above;
      }
      return { inlane, above };
    });
    check(drums.inlane > 20 && drums.above === 0, `drum hits: ${drums.inlane} pixels in their lane, ${drums.above} among the voices`);

    await page.focus('#seek');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    check((await at(page)) === 2, `two arrow keys on the slider went to ${await at(page)} s`);
    await page.keyboard.press('PageDown');
    const bar = 60 / Number(info.bpm) * Number(info.meter);
    const pickup = Number(info.downbeat) / Number(info.rate || 50);
    // The first bar line after 2 s: the pickup's end and whole bars after it.
    const next = pickup > 2 ? pickup : pickup + Math.ceil((2 - pickup) / bar + 1e-9) * bar;
    check(Math.abs((await at(page)) - next) < 0.05, `Page Down from 2 s went to ${await at(page)} s, not the next bar at ${next.toFixed(2)} s`);
    await page.keyboard.press('PageUp');
    check(Math.abs((await at(page)) - (next - bar > 0 ? Math.max(pickup, next - bar) : 0)) < 0.05 || next - bar < pickup, `Page Up went to ${await at(page)} s`);

    // The roll takes the focus, and scrolls from the keyboard.
    await page.focus('#roll');
    await page.keyboard.press('+');
    await page.keyboard.press('+');
    const before = await page.evaluate(() => document.querySelector('#roll canvas.notes').toDataURL());
    await page.keyboard.press('ArrowRight');
    check((await page.evaluate(() => document.querySelector('#roll canvas.notes').toDataURL())) !== before, 'the arrow key did not scroll the focused roll');
    await axe(page, 'a file converted');
    await page.close();
  }

  // The score view: the command line's MusicXML, drawn with the song's
  // title and as many notes as it holds; the cursor follows playback, a
  // click on a bar goes there.
  {
    const file = files.find((f) => f.includes('/ym5/')) || files[0];
    const want = nativescore(a.native, file, [], dir);
    const asked = [];
    const page = await open(asked);
    await convert(page, [file]);
    // The engraving library is fetched when the view is first opened, not before.
    const early = asked.filter((p) => /^\/(verovio|score|scoreworker)\.js$/.test(p));
    check(early.length === 0, 'fetched before the score view was opened: ' + early.join(', '));
    const shown = await openscore(page);
    if (!want.pending) check(asked.includes('/verovio.js'), 'the score view did not fetch the engraving library');
    if (want.pending) {
      console.log('PENDING: the score view against the command line\'s scores: ' + want.pending);
      check(shown.ready === 'no' && /no score/.test(shown.state), `with no score to show, the score view says "${shown.state}"`);
      await axe(page, 'the score view open');
    } else if (!want.xml) {
      fail(`${file}: the command line writes no score: ${want.message}`);
    } else {
      check(shown.ready === 'yes', 'the score is not drawn: ' + shown.state);
      check((await linkbytes(page, 0, '.scoredownload')).equals(want.xml), 'the MusicXML download differs from the command line\'s');
      const name = await page.$eval('#list li .scoredownload', (e) => e.download);
      check(name === path.basename(file).replace(/\.[^.]*$/, '') + '.musicxml', 'the score download is named ' + name);
      const title = nativeinfo(a.native, file).find(([k]) => k === 'name')[1];
      check((await page.$eval('#score .sheet', (e) => e.textContent)).includes(title), `the score does not show the title "${title}"`);
      // Every page's notes.
      let notes = 0;
      const pages = await page.evaluate(() => Number(document.querySelector('#pageno').textContent.split(' of ')[1]));
      for (let p = 1; p <= pages; ++p) {
        if (p > 1) {
          await page.click('#pagenext');
          await page.waitForFunction((p) => document.querySelector('#view-score').dataset.page === String(p), { timeout: 60000 }, p);
        }
        notes += await page.$$eval('#score .sheet g.note', (l) => l.length);
      }
      check(notes === scorenotes(want.xml), `the score shows ${notes} notes over ${pages} pages, the MusicXML holds ${scorenotes(want.xml)}`);
      for (let p = pages - 1; p >= 1; --p) {
        await page.click('#pageprev');
        await page.waitForFunction((p) => document.querySelector('#view-score').dataset.page === String(p), { timeout: 60000 }, p);
      }
      await axe(page, 'the score open');

      // Playing: the cursor's bar moves on, with the time.
      await page.click('#play');
      const bars = new Set();
      for (let k = 0; k < 25; ++k) {
        await pause(200);
        bars.add(await page.evaluate(() => document.querySelector('#view-score').dataset.measure + ' ' + document.querySelectorAll('#score g.playing').length));
      }
      await page.click('#play');
      const measures = new Set([...bars].map((b) => b.split(' ')[0]));
      check(measures.size >= 2, `the score's cursor did not move during 5 s of playback: ${[...bars].join(', ')}`);
      check([...bars].some((b) => Number(b.split(' ')[1]) > 0), 'no notes are lit on the score while playing');

      // Back to the start, then a click on the last bar of the first page:
      // the time goes there, and the cursor with it.
      await page.focus('#seek');
      await page.keyboard.press('Home');
      await page.waitForFunction(() => document.querySelector('#view-score').dataset.page === '1', { timeout: 60000 });
      const target = await page.evaluate(() => {
        const all = document.querySelectorAll('#score .sheet g.measure');
        const m = all[all.length - 1];
        const r = m.getBoundingClientRect();
        return { id: m.id, x: r.left + r.width / 2, y: r.top + r.height / 2 };
      });
      const t0 = await at(page);
      await page.mouse.click(target.x, target.y);
      await page.waitForFunction((t0) => Number(document.querySelector('#seek').dataset.at) !== t0, { timeout: 10000 }, t0).catch(() => {});
      await page.waitForFunction((id) => document.querySelector('#view-score').dataset.measure === id, { timeout: 10000 }, target.id).catch(() => {});
      const t1 = await at(page);
      const m = await page.evaluate(() => document.querySelector('#view-score').dataset.measure);
      check(t1 > t0 && m === target.id, `a click on the page's last bar went to ${t1} s, the cursor on ${m}, not ${target.id}`);

      // Larger notes: the page no longer fits the view, and the focused
      // score scrolls from the keyboard.
      const width = await page.$eval('#score .sheet svg', (e) => e.getBoundingClientRect().width);
      await page.click('#zoomin');
      await page.click('#zoomin');
      await page.waitForFunction((w) => document.querySelector('#score .sheet svg').getBoundingClientRect().width !== w, { timeout: 60000 }, width).catch(() => {});
      await page.waitForFunction(() => document.querySelector('#score').scrollHeight > document.querySelector('#score').clientHeight + 50, { timeout: 60000 }).catch(() => {});
      await page.focus('#score');
      await page.keyboard.press('PageDown');
      await pause(300);
      check((await page.$eval('#score', (e) => e.scrollTop)) > 0, 'the focused score, zoomed in, did not scroll with Page Down');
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

  // Damaged files, and a file that is no YM file at all (a picture): the
  // command line's words, the file's name once in its row (on its button),
  // and the name with the words over the song. Where the command line reads
  // the picture as a dump, the page writes its bytes.
  const page = await open();
  const bad = damaged(a.corpus).map((d) => {
    const p = path.join(dir, d.name);
    fs.writeFileSync(p, d.bytes);
    return p;
  });
  const picture = path.join(dir, 'photo.png');
  const png = Buffer.alloc(3000);
  Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex').copy(png);
  for (let i = 16; i < png.length; ++i) png[i] = (i * 7919) % 251;
  fs.writeFileSync(picture, png);
  // A good file first: what a failed file shows must not be left from it.
  await convert(page, [files[0]]);
  await page.waitForFunction(() => document.querySelector('#time').textContent !== '0:00 / 0:00');
  const got = (await convert(page, [...bad, picture])).slice(1);
  [...bad, picture].forEach((p, i) => {
    const want = native(a.native, p, [], dir);
    if (want.midi) {
      check(got[i].state.includes('done'), `${path.basename(p)}: the command line converts it, the page says "${got[i].text}"`);
      return;
    }
    check(got[i].state.includes('failed') && got[i].text === want.message, `${path.basename(p)}: the page says "${got[i].text}", not "${want.message}"`);
  });
  {
    const want = native(a.native, picture, [], dir);
    if (want.midi) {
      console.log('PENDING: the command line reads a picture as a register dump; the page writes the same bytes');
      check((await linkbytes(page, 1 + bad.length)).equals(want.midi), 'the picture: bytes differ from the command line\'s');
    }
  }
  // The first damaged file shown: its name and the words, once; no time,
  // roll or score of the good file before it.
  await page.click('#list li:nth-child(2) .name');
  const shown = await page.evaluate(() => ({
    error: document.querySelector('#error').textContent,
    time: document.querySelector('#time').textContent,
    play: document.querySelector('#play').disabled,
    row: document.querySelector('#list li:nth-child(2)').textContent,
  }));
  const cutwords = native(a.native, bad[0], [], dir).message;
  check(shown.error === 'cut.lzh: ' + cutwords, `the failed file's words over the song: "${shown.error}"`);
  check(shown.row.split('cut.lzh').length === 2, `the failed file's row names it more than once: "${shown.row}"`);
  check(shown.time === '0:00 / 0:00' && shown.play, `after a failed file the player shows ${shown.time}${shown.play ? '' : ' and plays'}`);
  // Asked to, the page reads the picture as a bare dump, as --bare does.
  {
    const want = native(a.native, picture, ['--bare'], dir);
    await page.click('#opt-bare');
    await page.waitForFunction((n) => document.querySelector(`#list li:nth-child(${n})`).classList.contains('done'), { timeout: 20000 }, bad.length + 2).catch(() => {});
    if (want.midi) check((await linkbytes(page, 1 + bad.length)).equals(want.midi), 'the picture read as a bare dump: bytes differ from the command line\'s --bare');
    else fail('the command line refuses the picture with --bare: ' + want.message);
  }
  await page.close();

  // Offline once loaded: the page comes back from its service worker's
  // cache without the server and still converts; the score view, opened
  // once, opens again.
  {
    const page = await open();
    await page.evaluate(async () => {
      const r = await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller) await new Promise((ok) => navigator.serviceWorker.addEventListener('controllerchange', ok));
      return !!r.active;
    });
    const scored = !nativescore(a.native, files[0], [], dir).pending;
    if (scored) {
      await convert(page, [files[0]]);
      check((await openscore(page)).ready === 'yes', 'online, the score view does not open');
    }
    await page.setOfflineMode(true);
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: 20000 });
    const got = await convert(page, [files[0]]);
    check(got[0].state.includes('done'), 'offline: ' + got[0].text);
    check((await linkbytes(page, 0)).equals(native(a.native, files[0], [], dir).midi), 'offline: bytes differ from the command line\'s');
    if (scored) {
      const shown = await openscore(page);
      check(shown.ready === 'yes', 'offline, the score view says: ' + shown.state);
    }
    await page.close();
  }
} finally {
  await close();
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
console.log(failures ? `${failures} failures` : 'the page converts, draws, plays and fails as the command line does');
process.exit(failures ? 1 : 0);
