// Reads MusicXML files with verovio and renders every page to SVG.
//
//   node verovio.mjs FILE.musicxml...
//
// Prints a line per file: "FILE ok PAGES" when verovio loads it, renders
// every page and logs no error, otherwise "FILE error WHAT" with the first
// error it logged (its warnings are counted, not failures). Exits 1 when a
// file fails.
import createVerovioModule from 'verovio/wasm';
import { VerovioToolkit, enableLog, enableLogToBuffer, LOG_WARNING } from 'verovio/esm';
import fs from 'node:fs';

const module = await createVerovioModule();
enableLogToBuffer(1, module);
enableLog(LOG_WARNING, module);
const tk = new VerovioToolkit(module);
let failed = 0;
for (const file of process.argv.slice(2)) {
  let line;
  try {
    tk.getLog(); // empties the buffer
    const ok = tk.loadData(fs.readFileSync(file, 'utf8'));
    const pages = ok ? tk.getPageCount() : 0;
    let svgs = 0;
    for (let p = 1; p <= pages; ++p) if (tk.renderToSVG(p).includes('<svg')) ++svgs;
    const log = tk.getLog().split('\n').filter((l) => l.trim());
    const errors = log.filter((l) => /^\[?error/i.test(l.trim()));
    const warnings = log.length - errors.length;
    if (!ok) line = `error loadData failed ${errors[0] || ''}`;
    else if (pages === 0) line = 'error no page';
    else if (svgs !== pages) line = `error ${pages - svgs} of ${pages} pages rendered no SVG`;
    else if (errors.length) line = `error ${errors[0]}`;
    else line = `ok ${pages} ${warnings}`;
  } catch (e) {
    line = `error ${e && e.message ? e.message : e}`;
  }
  if (line.startsWith('error')) ++failed;
  console.log(`${file} ${line.replace(/\s+/g, ' ')}`);
}
process.exit(failed ? 1 : 0);
