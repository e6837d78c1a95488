// What the page's tests share: the corpus sample, the native program's
// bytes and messages for the same input and options, a skip that says why.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const skipcode = 77;

export function skip(why) {
  console.log('SKIPPED: ' + why);
  process.exit(skipcode);
}

export function args() {
  const a = {};
  const v = process.argv.slice(2);
  for (let i = 0; i < v.length; i += 2) a[v[i].replace(/^--/, '')] = v[i + 1];
  for (const k of ['site', 'native', 'corpus'])
    if (!a[k]) {
      console.error('usage: --site DIR --native PROGRAM --corpus DIR');
      process.exit(2);
    }
  return a;
}

// The option sets, as the page's option table names them and as the
// command line spells them.
export const optionsets = [
  { name: 'default', cli: [], page: {} },
  { name: '--drums', cli: ['--drums'], page: { drums: 'noise' } },
  { name: '--classic', cli: ['--classic'], page: { classic: true } },
  { name: '--tempo=frames', cli: ['--tempo=frames'], page: { tempo: 'frames' } },
  { name: '--notes=score', cli: ['--notes=score'], page: { notes: 'score' } },
];

// A few files of each folder, spread over it, and the largest: the same
// ones every run.
export function sample(corpus, each = 3) {
  const picked = [];
  let largest = null;
  for (const folder of ['ym2', 'ym3', 'ym3b', 'ym5', 'ym6', 'plain', 'unpacked/ym2', 'unpacked/ym3', 'unpacked/ym3b']) {
    const dir = path.join(corpus, folder);
    if (!fs.existsSync(dir)) continue;
    const names = fs.readdirSync(dir).filter((n) => !n.startsWith('.')).sort();
    for (let i = 0; i < Math.min(each, names.length); ++i)
      picked.push(path.join(dir, names[Math.floor((i * names.length) / Math.min(each, names.length))]));
    for (const n of names) {
      const p = path.join(dir, n);
      const size = fs.statSync(p).size;
      if (folder.startsWith('ym') && (!largest || size > largest.size)) largest = { p, size };
    }
  }
  if (largest && !picked.includes(largest.p)) picked.push(largest.p);
  return picked;
}

export function tempdir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// The native program's MIDI bytes for the file, or its message (the words
// after "ymscore: FILE: ").
export function native(program, file, cli, dir) {
  const out = path.join(dir, 'native.mid');
  fs.rmSync(out, { force: true });
  const r = spawnSync(program, [...cli, file, '-o', out], { encoding: 'latin1' });
  if (r.status === 0) return { midi: fs.readFileSync(out) };
  const line = r.stderr.trim().split('\n').pop();
  const prefix = 'ymscore: ' + file + ': ';
  if (!line.startsWith(prefix)) throw new Error('unexpected native failure: ' + line);
  return { message: line.slice(prefix.length) };
}

// The native --info block as [key, value] lines in its order, without the
// file's name.
export function nativeinfo(program, file, cli = []) {
  const text = execFileSync(program, ['--info', ...cli, file], { encoding: 'latin1' });
  const lines = [];
  for (const line of text.split('\n')) {
    const at = line.indexOf(': ');
    if (at > 0 && line.slice(0, at) !== 'file') lines.push([line.slice(0, at), line.slice(at + 2)]);
  }
  return lines;
}

// Damaged inputs, made from a corpus file: a cut archive, a YM5 header
// cut short, a tracker file; and files that are no YM files: a ZIP and a
// gzip file, a MIDI file, a text.
export function damaged(corpus) {
  const files = [];
  const archive = fs.readdirSync(path.join(corpus, 'ym5')).sort()[0];
  const bytes = fs.readFileSync(path.join(corpus, 'ym5', archive));
  files.push({ name: 'cut.lzh', bytes: bytes.subarray(0, Math.floor(bytes.length / 2)) });
  files.push({ name: 'short.ym', bytes: Buffer.from('YM5!LeOnArD!\0\0\0\x10', 'latin1') });
  files.push({ name: 'tracker.ym', bytes: Buffer.from('YMT2' + 'x'.repeat(60), 'latin1') });
  files.push({ name: 'songs.zip', bytes: Buffer.from('PK\x03\x04' + '\x14\0'.repeat(40), 'latin1') });
  files.push({ name: 'song.ym.gz', bytes: Buffer.from('\x1f\x8b\x08\0' + '\0'.repeat(60), 'latin1') });
  files.push({ name: 'song.mid', bytes: Buffer.from('MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x04\0\xff\x2f\0', 'latin1') });
  files.push({ name: 'readme.txt', bytes: Buffer.from('The songs of this collection, by their authors.\n'.repeat(4), 'latin1') });
  return files;
}

// The native program's score of the file (--format=musicxml), or its
// message; {usage} for options it takes for no score, {pending} when this
// build of the program writes no scores (it does not know the option).
export function nativescore(program, file, cli, dir) {
  const out = path.join(dir, 'native.musicxml');
  fs.rmSync(out, { force: true });
  const r = spawnSync(program, ['--format=musicxml', ...cli, file, '-o', out], { encoding: 'latin1' });
  if (r.error) throw new Error(program + ': ' + r.error.message);
  if (r.status === 2) {
    const line = r.stderr.trim().split('\n')[0];
    return /unrecognized option/.test(line) ? { pending: line } : { usage: line };
  }
  if (r.status === 0) {
    const xml = fs.readFileSync(out);
    if (!/^\s*<\?xml/.test(xml.subarray(0, 64).toString('latin1'))) return { pending: 'the program wrote no MusicXML for --format=musicxml' };
    return { xml };
  }
  const line = r.stderr.trim().split('\n').pop();
  const prefix = 'ymscore: ' + file + ': ';
  if (!line.startsWith(prefix)) throw new Error('unexpected native failure: ' + line);
  return { message: line.slice(prefix.length) };
}

// The notes of a MusicXML score that are sounded (rests left out; each
// note of a chord counted).
export function scorenotes(xml) {
  const text = xml.toString('utf8');
  let n = 0;
  for (const m of text.matchAll(/<note\b[^>]*>([\s\S]*?)<\/note>/g)) if (!/<rest\b/.test(m[1])) ++n;
  return n;
}

// The first corpus file (in name order, YM5 then YM6) whose song has a
// pickup of whole beats and a change of speed, with its --info lines as an
// object ({beat, downbeat, ...}, the changes as a list); null when none.
export function pickupfile(program, corpus) {
  for (const folder of ['ym5', 'ym6']) {
    const dir = path.join(corpus, folder);
    if (!fs.existsSync(dir)) continue;
    const names = fs.readdirSync(dir).filter((n) => !n.startsWith('.')).sort();
    for (let k = 0; k < names.length; k += 200) {
      const r = spawnSync(program, ['--info', ...names.slice(k, k + 200).map((n) => path.join(dir, n))], { encoding: 'latin1', maxBuffer: 1 << 26 });
      for (const block of r.stdout.split('\n\n')) {
        const info = { change: [] };
        for (const line of block.split('\n')) {
          const at = line.indexOf(': ');
          if (at < 0) continue;
          const key = line.slice(0, at);
          if (key === 'change') info.change.push(line.slice(at + 2));
          else info[key] = line.slice(at + 2);
        }
        const beat = Number(info.beat);
        const down = Number(info.downbeat);
        if (beat > 0 && down > 0 && down % beat === 0 && info.change.length > 0) return info;
      }
    }
  }
  return null;
}

// What the page should say of a song in words, made from its --info lines
// (pickupfile's object): the title and author, the line of its duration
// and beat, the changes of speed, the line of the chip and the file.
export function words(info) {
  const rate = Number(info.rate) || 50;
  const mss = (sec) => Math.floor(sec / 60) + ':' + String(Math.floor(sec) % 60).padStart(2, '0');
  const beats = Number(info.downbeat) / Number(info.beat);
  let meter = info.meter;
  const changes = info.change.map((c) => {
    const [frame, , , , bpm, , m] = c.split(' ');
    const text = `from ${mss(Number(frame) / rate)}: ♩ = ${Math.round(Number(bpm))}` + (m !== meter ? `, ${m}/4` : '');
    meter = m;
    return text;
  });
  const mhz = String(Number((Number(info.clock) / 1e6).toFixed(4)));
  return {
    title: info.name,
    author: info.author,
    lines: [
      `${mss(Number(info.frames) / rate)} · ♩ = ${Math.round(Number(info.bpm))}, ${info.meter}/4, a pickup of ${beats} beat${beats === 1 ? '' : 's'}`,
      `A ${mhz} MHz chip at ${rate} frames a second · ${info.format}, ${info.packed === 'yes' ? 'packed in an LHA archive' : 'not packed'}` +
        (Number(info.digidrums) > 0 ? `, ${info.digidrums} sample drum${info.digidrums === '1' ? '' : 's'}` : ''),
    ].concat(heard(info)),
    changes,
  };
}

// The line of what is heard beside the tones, from --info's shares (in
// percent with two decimals): only those that are not zero.
function heard(info) {
  const share = (v) => (v < 1 ? 'under 1%' : Math.round(v) + '%');
  const said = [];
  if (Number.parseFloat(info.envelope) > 0) said.push(`the envelope in ${share(Number.parseFloat(info.envelope))} of the frames`);
  if (Number.parseFloat(info.buzzers) > 0) said.push(`buzzers in ${share(Number.parseFloat(info.buzzers))}`);
  if (Number.parseFloat(info.samples) > 0) said.push(`sample drums in ${share(Number.parseFloat(info.samples))}`);
  return said.length ? [`Beside the tones: ${said.join(', ')}.`] : [];
}
