// The conversion, off the page's thread: a 16 MiB input does not stop the
// page. Messages in: {id, file (a File or Blob), options, inspect, score};
// out: {id, inspect, score, ...the session's answer} or, once, {ready,
// version} when the module is loaded. A score is converted as the MIDI
// file is, the output set to MusicXML among the options, without the
// conversion's facts.
'use strict';
importScripts('ymscore.js', 'session.js');

let session = null;
// The .wasm bytes are handed to the loader: no server needs to know their
// type, and a page opened from the cache works offline.
const wasm = fetch('ymscore.wasm').then((r) => {
  if (!r.ok) throw new Error('ymscore.wasm: ' + r.status + ' ' + r.statusText);
  return r.arrayBuffer();
});

async function start() {
  const binary = await wasm;
  const m = await ymscoremodule({ wasmBinary: binary });
  session = ymsession(m);
}

let loading = start().then(
  () => postMessage({ ready: true, version: session.version }),
  (e) => postMessage({ ready: false, error: String(e && e.message ? e.message : e) })
);

const queue = [];
let busy = false;

async function next() {
  if (busy || !queue.length) return;
  busy = true;
  const { id, file, options, inspect, score } = queue.shift();
  let answer;
  try {
    await loading;
    if (!session) throw new Error('the converter did not load');
    if (file.size > session.limit) {
      answer = { fault: 1, message: session.message(1), info: null };
    } else {
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (e) {
        answer = { fault: -1, message: 'cannot read: ' + (e && e.message ? e.message : e), info: null };
      }
      if (!answer) answer = inspect ? session.inspect(bytes, options) : session.convert(bytes, options, !score);
    }
  } catch (e) {
    // A trap of the module: the conversion failed, the next gets a new one.
    answer = { fault: -1, message: 'the converter stopped: ' + (e && e.message ? e.message : e), info: null };
    session = null;
    loading = start().catch(() => {});
  }
  answer.id = id;
  answer.inspect = !!inspect;
  answer.score = !!score;
  const transfer = answer.midi ? [answer.midi.buffer] : [];
  postMessage(answer, transfer);
  busy = false;
  next();
}

onmessage = (e) => {
  queue.push(e.data);
  next();
};
