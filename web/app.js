// The page: files in, conversions by the worker, the chosen file's facts,
// its roll and its playback, a download for each.
import { options, programnames } from './options.js';
import { readmidi } from './midi.js';
import { factlines } from './facts.js';
import { roll as makeroll } from './roll.js';
import { player } from './synth.js';

const $ = (s) => document.querySelector(s);
const worker = new Worker('worker.js');
// Each file: its conversion's answer, its MIDI file's URL and song, and
// the facts --info gives with the same options (asked for when it is shown).
const files = []; // {id, file, name, out, state, answer, url, song, facts, li}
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
    el = document.createElement('input');
    el.type = 'number';
    el.min = o.min;
    el.max = o.max;
    el.onchange = () => {
      const v = Math.round(Number(el.value));
      if (!(v >= o.min && v <= o.max)) return (el.value = values[o.name]);
      changed(v);
    };
    inputs[o.name] = (v) => (el.value = v);
  } else if (o.kind === 'programs') {
    el = document.createElement('span');
    const sels = [0, 1, 2].map((c) => {
      const s = document.createElement('select');
      s.title = 'voice ' + 'ABC'[c];
      if (c === 0) s.id = id;
      programnames.forEach((n, i) => s.add(new Option(i + ' ' + n, i)));
      s.onchange = () => changed(sels.map((x) => Number(x.value)));
      el.append(s);
      return s;
    });
    inputs[o.name] = (v) => sels.forEach((s, c) => (s.value = v[c]));
  } else if (o.kind === 'voices') {
    el = document.createElement('span');
    const boxes = [...'ABC'].map((c) => {
      const l = document.createElement('label');
      const b = document.createElement('input');
      b.type = 'checkbox';
      b.value = c;
      if (c === 'A') b.id = id;
      b.onchange = () => changed(boxes.filter((x) => x.checked).map((x) => x.value).join(''));
      l.append(b, ' ' + c);
      el.append(l);
      return b;
    });
    inputs[o.name] = (v) => boxes.forEach((b) => (b.checked = v.includes(b.value)));
  }
  if (!el.id) el.id = id;
  row.append(label, el);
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
// not a leading one) replaced by .mid.
export function midiname(name) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + '.mid';
}

function clock(sec) {
  const s = Math.max(0, Math.floor(sec));
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

function addfiles(list) {
  const first = files.length;
  for (const file of list) {
    const li = document.createElement('li');
    const f = { id: 0, file, name: file.name, out: midiname(file.name), state: 'converting', li };
    files.push(f);
    li.innerHTML = '<button class="name"></button> <span class="state"></span> <a class="download"></a>';
    li.querySelector('.name').textContent = f.name;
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
  show(f);
  worker.postMessage({ id: f.id, file: f.file, options });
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
};

function show(f) {
  const li = f.li;
  const state = li.querySelector('.state');
  const link = li.querySelector('.download');
  li.className = f.state + (f === chosen ? ' chosen' : '');
  if (f.state === 'converting') {
    state.textContent = 'converting';
    link.removeAttribute('href');
    link.textContent = '';
  } else if (f.state === 'failed') {
    state.textContent = f.name + ': ' + f.answer.message;
    link.removeAttribute('href');
    link.textContent = '';
  } else {
    state.textContent = f.answer.info.played + ' frames, ' + f.answer.info.notes + ' notes';
    link.href = f.url;
    link.download = f.out;
    link.textContent = f.out;
  }
}

function choose(f) {
  const old = chosen;
  chosen = f;
  if (old) show(old);
  show(f);
  display(f);
}

// The facts of the chosen file, once read.
function showfacts(f) {
  const dl = $('#facts');
  dl.textContent = '';
  const a = f.facts;
  if (a && a.info) {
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
  $('#title').textContent = f.name;
  $('#error').textContent = f.state === 'failed' ? f.name + ': ' + a.message : '';
  showfacts(f);
  askfacts(f);
  if (f.state !== 'done') {
    synth.load(null);
    roll.set(null);
    playing(false);
    $('#play').disabled = true;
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
  $('#seek').max = f.song.duration;
  $('#seek').value = 0;
  $('#play').disabled = false;
  playing(false);
  tick();
}

const roll = new makeroll($('#roll'), (t) => {
  synth.seek(t);
  roll.follow = true;
  tick();
});
const synth = new player();
synth.onend = () => playing(false);

function playing(on) {
  $('#play').textContent = on ? 'Stop' : 'Play';
  document.body.dataset.playing = on ? 'yes' : 'no';
}

function tick() {
  const t = synth.position();
  roll.cursor(t);
  $('#seek').value = t;
  $('#time').textContent = clock(t) + ' / ' + clock(synth.song ? synth.song.duration : 0);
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
  if (e.key !== ' ' || e.target.closest('input, select, button, textarea, a') || $('#play').disabled) return;
  e.preventDefault();
  $('#play').click();
});
$('#seek').oninput = () => {
  synth.seek(Number($('#seek').value));
  roll.follow = true;
  tick();
};
$('#zoomin').onclick = () => roll.zoom(1.5);
$('#zoomout').onclick = () => roll.zoom(1 / 1.5);
$('#fit').onclick = () => roll.fit();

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
