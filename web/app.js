// The page: files in, conversions by the worker, the chosen file's facts,
// its roll, its score and its playback, a MIDI file and a score to
// download for each.
import { options, programnames } from './options.js';
import { readmidi } from './midi.js';
import { clock, factlines, words } from './facts.js';
import { roll as makeroll } from './roll.js';
import { player } from './synth.js';

const $ = (s) => document.querySelector(s);
const worker = new Worker('worker.js');
// Each file: its conversion's answer, its MIDI file's URL and song, and
// the facts --info gives with the same options (asked for when it is shown).
const files = []; // {id, file, name, out, state, answer, url, song, facts, score, li}
let chosen = null;
let serial = 0;

// The options' controls, made from the table; `values` holds what is set,
// `byhand` what the user chose (kept when the classic rules change).
const values = {};
const byhand = new Set();
let classic = false;
const inputs = {};

function control(o) {
  const row = document.createElement('div');
  row.className = 'option ' + o.kind;
  const id = 'opt-' + o.name;
  const label = document.createElement('label');
  label.textContent = o.label;
  label.htmlFor = id;
  const changed = (v) => {
    values[o.name] = v;
    byhand.add(o.name);
    if (o.implies && !byhand.has(o.implies[0])) {
      values[o.implies[0]] = o.implies[1];
      inputs[o.implies[0]](o.implies[1]);
    }
    reconvert();
  };
  let el;
  if (o.kind === 'choice') {
    el = document.createElement('select');
    for (const [v, text] of o.choices) el.add(new Option(text, v));
    el.onchange = () => changed(el.value);
    inputs[o.name] = (v) => (el.value = v);
  } else if (o.kind === 'check') {
    el = document.createElement('input');
    el.type = 'checkbox';
    el.onchange = () => changed(el.checked);
    inputs[o.name] = (v) => (el.checked = v);
    row.classList.add('check');
  } else if (o.kind === 'number') {
    // A number that may be found: empty says "found" and is 0.
    el = document.createElement('input');
    el.type = 'number';
    el.min = o.found ? 1 : o.min;
    el.max = o.max;
    if (o.found) el.placeholder = 'found';
    el.onchange = () => {
      if (o.found && el.value.trim() === '') return changed(0);
      const v = Math.round(Number(el.value));
      if (el.value.trim() === '' || !(v >= o.min && v <= o.max) || (o.found && v === 0)) return inputs[o.name](values[o.name]);
      changed(v);
    };
    inputs[o.name] = (v) => (el.value = o.found && v === 0 ? '' : v);
  } else if (o.kind === 'programs' || o.kind === 'voices') {
    // One control a voice, each labelled with it, in a group named by the
    // option's label.
    el = document.createElement('fieldset');
    const legend = document.createElement('legend');
    legend.textContent = o.label;
    el.append(legend);
    const parts = [...'ABC'].map((c, n) => {
      const l = document.createElement('label');
      let x;
      if (o.kind === 'programs') {
        x = document.createElement('select');
        programnames.forEach((name, i) => x.add(new Option(i + ' ' + name, i)));
        x.onchange = () => changed(parts.map((p) => Number(p.value)));
        l.append('voice ' + c + ' ', x);
      } else {
        x = document.createElement('input');
        x.type = 'checkbox';
        x.value = c;
        x.onchange = () => changed(parts.filter((p) => p.checked).map((p) => p.value).join(''));
        l.append(x, ' voice ' + c);
      }
      x.id = n === 0 ? id : id + '-' + c;
      el.append(l);
      return x;
    });
    if (o.kind === 'programs') inputs[o.name] = (v) => parts.forEach((p, c) => (p.value = v[c]));
    else inputs[o.name] = (v) => parts.forEach((p) => (p.checked = v.includes(p.value)));
    row.append(el);
    return row;
  }
  if (!el.id) el.id = id;
  // A box before its words, the other controls after theirs.
  if (o.kind === 'check') row.append(el, label);
  else row.append(label, el);
  if (o.unit) {
    const unit = document.createElement('span');
    unit.className = 'unit';
    unit.textContent = o.unit;
    row.append(unit);
  }
  return row;
}

function setrules(isclassic) {
  classic = isclassic;
  for (const o of options) if (!byhand.has(o.name)) values[o.name] = o[classic ? 'classic' : 'value'];
  for (const o of options)
    if (o.implies && byhand.has(o.name) && !byhand.has(o.implies[0])) values[o.implies[0]] = o.implies[1];
  for (const o of options) inputs[o.name](values[o.name]);
}

function optionset() {
  const set = [];
  for (const o of options) set.push(...o.set(values[o.name]));
  return { classic, set };
}

// The output's name: the input's with its extension (from the last dot,
// not a leading one) replaced by .mid (.musicxml for the score).
export function midiname(name, extension = '.mid') {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + extension;
}

function addfiles(list) {
  const first = files.length;
  for (const file of list) {
    const li = document.createElement('li');
    const f = { id: 0, file, name: file.name, out: midiname(file.name), state: 'converting', li };
    files.push(f);
    li.innerHTML = '<button class="name"></button> <span class="state"></span> <a class="download"></a> <a class="scoredownload"></a>';
    li.querySelector('.name').textContent = f.name;
    li.querySelector('.name').setAttribute('aria-label', 'show ' + f.name);
    li.querySelector('.name').onclick = () => choose(f);
    $('#list').append(li);
    send(f);
  }
  // The first of the files just added is shown.
  if (files.length > first) choose(files[first]);
}

function send(f) {
  const options = optionset();
  f.id = ++serial;
  f.key = JSON.stringify(options);
  f.options = options;
  f.state = 'converting';
  f.facts = null;
  if (f.score && f.score.url) URL.revokeObjectURL(f.score.url);
  f.score = null;
  show(f);
  worker.postMessage({ id: f.id, file: f.file, options });
}

// The score of a file, with the options of its MIDI file: asked for once
// the MIDI file is there.
function askscore(f) {
  if (f.score || f.state !== 'done') return;
  // A score is written from the notes for a score, as the command line
  // does: not by the old converter's rules, nor a note a change of key.
  const keys = f.options.set.some(([k, v]) => k === 'notes' && v === 0);
  if (f.options.classic || keys) {
    f.score = { state: 'none', message: f.options.classic ? "the old converter's rules write MIDI files only" : 'a score is written from the notes for a score, not one note per key change' };
    show(f);
    if (f === chosen) showscore(f);
    return;
  }
  f.score = { state: 'converting' };
  worker.postMessage({ id: f.id, file: f.file, options: { ...f.options, set: [...f.options.set, ['output', 1]] }, score: true });
}

// The facts of a file, read by the worker as --info reads them.
function askfacts(f) {
  if (f.facts) return;
  f.facts = 'asked';
  worker.postMessage({ id: f.id, file: f.file, options: f.options, inspect: true });
}

// Options changed: the files converted with others are converted again.
let timer = 0;
function reconvert() {
  clearTimeout(timer);
  timer = setTimeout(() => {
    const key = JSON.stringify(optionset());
    for (const f of files) if (f.key !== key) send(f);
  }, 150);
}

worker.onmessage = (e) => {
  const a = e.data;
  if ('ready' in a) {
    document.body.dataset.ready = a.ready ? 'yes' : 'no';
    document.body.dataset.readyms = performance.now().toFixed(1);
    $('#version').textContent = a.ready ? 'converter ' + a.version : 'the converter did not load: ' + a.error;
    return;
  }
  const f = files.find((x) => x.id === a.id);
  if (!f) return; // an answer to options changed since
  if (a.inspect) {
    f.facts = a;
    if (f === chosen) showfacts(f);
    return;
  }
  if (a.score) {
    takescore(f, a);
    return;
  }
  f.answer = a;
  if (f.url) URL.revokeObjectURL(f.url);
  f.url = null;
  f.song = null;
  if (a.fault === 0) {
    f.state = 'done';
    f.url = URL.createObjectURL(new Blob([a.midi], { type: 'audio/midi' }));
  } else {
    f.state = 'failed';
  }
  show(f);
  if (f === chosen) display(f);
  askscore(f);
};

// A score converted: MusicXML is text that opens with "<?xml"; a converter
// that writes no score gives something else, and the page says so.
function takescore(f, a) {
  if (f.score && f.score.url) URL.revokeObjectURL(f.score.url);
  if (a.fault !== 0) f.score = { state: 'failed', message: a.message };
  else if (!/^\s*<\?xml/.test(new TextDecoder().decode(a.midi.subarray(0, 64))))
    f.score = { state: 'none', message: 'this build of the converter writes no scores' };
  else
    f.score = {
      state: 'done',
      bytes: a.midi,
      url: URL.createObjectURL(new Blob([a.midi], { type: 'application/vnd.recordare.musicxml+xml' })),
    };
  show(f);
  if (f === chosen) showscore(f);
}

function show(f) {
  const li = f.li;
  const state = li.querySelector('.state');
  const link = li.querySelector('.download');
  const scorelink = li.querySelector('.scoredownload');
  li.className = f.state + (f === chosen ? ' chosen' : '');
  const offer = (a, url, name) => {
    if (url) {
      a.href = url;
      a.download = name;
      a.textContent = name;
    } else {
      a.removeAttribute('href');
      a.removeAttribute('download');
      a.textContent = '';
    }
  };
  // The name is on the row's button: a failure says only what went wrong.
  if (f.state === 'converting') state.textContent = 'converting';
  else if (f.state === 'failed') state.textContent = f.answer.message;
  else state.textContent = f.answer.info.played + ' frames, ' + f.answer.info.notes + ' notes';
  offer(link, f.state === 'done' && f.url, f.out);
  offer(scorelink, f.state === 'done' && f.score && f.score.state === 'done' && f.score.url, midiname(f.name, '.musicxml'));
}

function choose(f) {
  const old = chosen;
  chosen = f;
  if (old) show(old);
  show(f);
  display(f);
}

// The facts of the chosen file, once read: in words, and --info's lines
// under the details.
function showfacts(f) {
  const dl = $('#facts');
  dl.textContent = '';
  const about = $('#about');
  about.textContent = '';
  const a = f.facts;
  $('#title').textContent = f.name;
  $('#filename').textContent = '';
  $('#details').hidden = !(a && a.info);
  if (a && a.info) {
    const w = words(a.info, f.name);
    $('#title').textContent = w.author ? w.title + ' by ' + w.author : w.title;
    if (w.title !== f.name || w.author) $('#filename').textContent = f.name;
    const line = (text, cls) => {
      const p = document.createElement('p');
      p.textContent = text;
      if (cls) p.className = cls;
      about.append(p);
    };
    line(w.lines[0], 'beat');
    if (w.changes.length) line(w.changes.join(' · '), 'changes');
    for (const l of w.lines.slice(1)) line(l);
    if (w.comment) line(w.comment, 'comment');
    for (const [k, v] of factlines(a.info)) {
      if (v === '' && (k === 'name' || k === 'author' || k === 'comment')) continue;
      const row = document.createElement('div');
      const dt = document.createElement('dt');
      dt.textContent = k;
      const dd = document.createElement('dd');
      dd.textContent = v;
      row.append(dt, dd);
      dl.append(row);
    }
  }
}

// The chosen file: its facts, and its roll once converted.
function display(f) {
  const a = f.answer;
  $('#song').hidden = false;
  $('#error').textContent = f.state === 'failed' ? f.name + ': ' + a.message : '';
  showfacts(f);
  askfacts(f);
  showscore(f);
  if (f.state !== 'done') {
    // Nothing of the file shown before stays: no roll, no time, no score.
    synth.load(null);
    roll.set(null);
    playing(false);
    $('#play').disabled = true;
    $('#seek').disabled = true;
    $('#seek').max = 0;
    tick();
    return;
  }
  if (!f.song) {
    try {
      f.song = readmidi(a.midi);
    } catch (e) {
      $('#error').textContent = f.out + ': the roll cannot be drawn: ' + e.message;
      return;
    }
  }
  synth.load(f.song);
  roll.set(f.song);
  $('#seek').max = Math.ceil(f.song.duration);
  $('#seek').value = 0;
  $('#seek').disabled = false;
  $('#play').disabled = false;
  playing(false);
  tick();
}

// The score view: the engraving library is loaded the first time the view
// is opened. The score shown is always the one of the conversion whose
// MIDI file plays.
let scores = null;
let scoreloading = null;
function scoreopen() {
  return !$('#view-score').hidden;
}

async function showscore(f) {
  if (!scoreopen() || f !== chosen) return;
  if (!scores) {
    if (!scoreloading)
      scoreloading = import('./score.js').then(({ scoreview }) => {
        scores = new scoreview($('#view-score'), {
          onseek: (t) => seekto(t),
          onstate: (w) => ($('#scorestate').textContent = w),
        });
        scores.follow = $('#follow').checked;
      });
    await scoreloading;
    if (f !== chosen) return;
  }
  if (f.state === 'failed') return scores.clear('no score: ' + f.answer.message);
  if (f.state !== 'done' || !f.score || f.score.state === 'converting') {
    askscore(f);
    return scores.clear('converting…');
  }
  if (f.score.state !== 'done') return scores.clear('no score: ' + f.score.message);
  scores.load(f.id, new TextDecoder().decode(f.score.bytes));
  if (!synth.playing) scores.cursor(synth.position());
}

function view(which) {
  const score = which === 'score';
  $('#view-roll').hidden = score;
  $('#view-score').hidden = !score;
  $('#tab-roll').setAttribute('aria-selected', String(!score));
  $('#tab-score').setAttribute('aria-selected', String(score));
  $('#tab-roll').tabIndex = score ? -1 : 0;
  $('#tab-score').tabIndex = score ? 0 : -1;
  document.body.dataset.view = which;
  if (score && chosen) showscore(chosen);
  if (!score) roll.resize();
}
$('#tab-roll').onclick = () => view('roll');
$('#tab-score').onclick = () => view('score');
// Tabs: the arrow keys move between them.
$('.views').addEventListener('keydown', (e) => {
  if (!['ArrowLeft', 'ArrowRight', 'Home', 'End'].includes(e.key)) return;
  e.preventDefault();
  const score = e.key === 'ArrowRight' || e.key === 'End';
  view(score ? 'score' : 'roll');
  $(score ? '#tab-score' : '#tab-roll').focus();
});
$('#pageprev').onclick = () => scores && scores.show(scores.page - 1);
$('#pagenext').onclick = () => scores && scores.show(scores.page + 1);
$('#follow').onchange = () => {
  if (scores) scores.follow = $('#follow').checked;
};

function seekto(t) {
  synth.seek(t);
  roll.follow = true;
  tick();
}
const roll = new makeroll($('#roll'), seekto);
const synth = new player();
synth.onend = () => playing(false);

function playing(on) {
  $('#play').textContent = on ? 'Stop' : 'Play';
  document.body.dataset.playing = on ? 'yes' : 'no';
}

function tick() {
  const t = synth.position();
  const end = synth.song ? synth.song.duration : 0;
  roll.cursor(t);
  if (scores && scoreopen()) scores.cursor(t);
  $('#seek').value = Math.floor(t);
  $('#seek').dataset.at = t.toFixed(3);
  $('#time').textContent = clock(t) + ' / ' + clock(end);
  $('#seek').setAttribute('aria-valuetext', clock(t) + ' of ' + clock(end));
}

function animate() {
  if (synth.playing) tick();
  requestAnimationFrame(animate);
}

$('#play').onclick = async () => {
  if (synth.playing) {
    synth.stop();
    playing(false);
  } else {
    roll.follow = true;
    await synth.play();
    document.body.dataset.audio = synth.ctx ? synth.ctx.state : 'none';
    playing(synth.playing);
  }
};
// Space plays and stops, where it does not type or press something else.
document.addEventListener('keydown', (e) => {
  if (e.key !== ' ' || e.target.closest('input, select, button, textarea, a, summary') || $('#play').disabled) return;
  e.preventDefault();
  $('#play').click();
});
$('#seek').oninput = () => seekto(Number($('#seek').value));
// Page Up and Page Down: a bar back or on (ten seconds where the file has
// no bars); the arrow keys move a second.
$('#seek').addEventListener('keydown', (e) => {
  if ((e.key !== 'PageUp' && e.key !== 'PageDown') || !synth.song) return;
  e.preventDefault();
  const t = synth.position();
  const bars = synth.song.bars || [];
  const end = synth.song.duration;
  let to;
  if (bars.length > 1) {
    // The bar of t: the last start at or before it (a hair's grace).
    let i = 0;
    while (i + 1 < bars.length && bars[i + 1] <= t + 1e-3) ++i;
    if (e.key === 'PageDown') to = i + 1 < bars.length ? bars[i + 1] : end;
    else to = bars[i] < t - 0.25 ? bars[i] : bars[Math.max(0, i - 1)];
  } else {
    to = t + (e.key === 'PageDown' ? 10 : -10);
  }
  seekto(Math.max(0, Math.min(end, to)));
});
const zoom = (factor) => (scoreopen() ? scores && scores.zoom(factor) : roll.zoom(factor));
$('#zoomin').onclick = () => zoom(1.5);
$('#zoomout').onclick = () => zoom(1 / 1.5);
$('#fit').onclick = () => (scoreopen() ? scores && scores.fit() : roll.fit());

$('#files').onchange = (e) => {
  addfiles([...e.target.files]);
  e.target.value = '';
};
const drop = document.body;
drop.addEventListener('dragover', (e) => {
  e.preventDefault();
  document.body.classList.add('over');
});
drop.addEventListener('dragleave', (e) => {
  if (!e.relatedTarget) document.body.classList.remove('over');
});
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('over');
  addfiles([...e.dataTransfer.files]);
});

const form = $('#options');
for (const o of options) form.append(control(o));
const rules = $('#classic');
rules.onchange = () => {
  setrules(rules.checked);
  reconvert();
};
setrules(false);
requestAnimationFrame(animate);
document.body.dataset.usable = 'yes';
document.body.dataset.usablems = performance.now().toFixed(1);

// Offline once loaded: the page's files are kept by a service worker.
if ('serviceWorker' in navigator && location.protocol !== 'file:') navigator.serviceWorker.register('sw.js').catch(() => {});
