// The README's pictures of the page: files chosen with drums on, the first
// shown playing from 40 s on, at 1280 x 800; with --score, the same in the
// score view too.
//
//   node tests/web/screenshot.mjs SITE OUT.png [--score SCORE.png] FILE...
import path from 'node:path';
import { launch } from './browser.mjs';
import { serve } from './serve.mjs';

const argv = process.argv.slice(2);
const [site, out] = argv.splice(0, 2);
let scoreout = null;
if (argv[0] === '--score') scoreout = argv.splice(0, 2)[1];
const files = argv;
const server = await serve(site);
const { browser, close } = await launch();
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => document.body.dataset.ready === 'yes');
  await page.select('#opt-drums', 'noise');
  await (await page.$('#files')).uploadFile(...files.map((f) => path.resolve(f)));
  await page.waitForFunction((n) => document.querySelectorAll('#list li.done').length === n, {}, files.length);
  const playfrom = async (t) => {
    await page.$eval('#seek', (e, t) => {
      e.value = t;
      e.dispatchEvent(new Event('input'));
    }, t);
    await page.click('#play');
    await pause(3000);
    await page.click('#play');
  };
  await playfrom(40);
  await page.screenshot({ path: out });
  if (scoreout) {
    await page.click('#tab-score');
    await page.waitForFunction(() => document.querySelector('#view-score').dataset.ready === 'yes', { timeout: 120000 });
    await playfrom(40);
    await pause(500);
    await page.screenshot({ path: scoreout });
  }
} finally {
  await close();
  server.close();
}
