// Headless Chromium for the tests: Debian's chromium from PATH, driven by
// puppeteer-core, with a fresh profile and nothing that reaches out.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { tempdir } from './common.mjs';

export function findchromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter))
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {
        /* not here */
      }
    }
  return null;
}

// What is missing to drive a browser, as an error of its own: a test skips
// on it, and fails on any other.
export class missing extends Error {}

export async function launch() {
  const require = createRequire(import.meta.url);
  let puppeteer;
  try {
    puppeteer = require('puppeteer-core');
  } catch {
    throw new missing('puppeteer-core is not installed (npm ci in tests/web)');
  }
  const chromium = findchromium();
  if (!chromium) throw new missing('no chromium on PATH (Debian package chromium)');
  const profile = tempdir('ymscore-chromium-');
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--mute-audio', '--user-data-dir=' + profile];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, ignoreDefaultArgs: true, args, pipe: true, timeout: 60000 });
  const close = async () => {
    await browser.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}
