// The README's picture of the page: files chosen with drums on, the first
// shown playing from 40 s on.
//
//   node tests/web/screenshot.mjs SITE OUT.png FILE...
import path from 'node:path';
import { launch } from './browser.mjs';
import { serve } from './serve.mjs';

const [site, out, ...files] = process.argv.slice(2);
const server = await serve(site);
const { browser, close } = await launch();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 860 });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => document.body.dataset.ready === 'yes');
  await page.select('#opt-drums', 'noise');
  await (await page.$('#files')).uploadFile(...files.map((f) => path.resolve(f)));
  await page.waitForFunction((n) => document.querySelectorAll('#list li.done').length === n, {}, files.length);
  await page.$eval('#seek', (e) => {
    e.value = 40;
    e.dispatchEvent(new Event('input'));
  });
  await page.click('#play');
  await new Promise((r) => setTimeout(r, 3000));
  await page.click('#play');
  await page.screenshot({ path: out, fullPage: true });
} finally {
  await close();
  server.close();
}
