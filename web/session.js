// The conversion on the WebAssembly module, for the page's worker and for
// node alike: bytes and options in, the MIDI bytes or the library's own
// words for what went wrong out, with the facts the file gave.
'use strict';

// The names the library keeps as bytes (its numbers are listed by the binding).
const textnames = ['name', 'author', 'comment'];

function ymsession(m) {
  const s = m._web_open();
  if (!s) throw new Error('no memory for the converter');
  const limit = m._web_limit();
  const factnames = [];
  for (let i = 0, p; (p = m._web_factname(i)); ++i) factnames.push(m.UTF8ToString(p));
  const cstring = (p) => {
    const h = m.HEAPU8;
    let e = p;
    while (h[e]) ++e;
    return h.slice(p, e);
  };
  const facts = () => {
    if (!m._web_hasinfo(s)) return null;
    const f = {};
    for (const k of factnames) f[k] = m.ccall('web_fact', 'number', ['number', 'string'], [s, k]);
    f.formatname = m.UTF8ToString(m.ccall('web_text', 'number', ['number', 'string'], [s, 'format']));
    for (const k of textnames) f[k] = cstring(m.ccall('web_text', 'number', ['number', 'string'], [s, k]));
    // The stretches of one beat, when the library finds the song's beat.
    f.section = [];
    for (let k = 0; k < (f.sections || 0); ++k) {
      const x = {};
      for (const n of ['frame', 'beat', 'rows', 'swing', 'meter'])
        x[n] = m.ccall('web_section', 'number', ['number', 'number', 'string'], [s, k, n]);
      f.section.push(x);
    }
    return f;
  };
  const message = (fault) => m.UTF8ToString(m._web_message(fault));

  // options: {classic: bool, set: [[field, value], ...]}; inspect: read
  // only; facts false: the MIDI bytes alone.
  function run(bytes, options, inspect, withfacts = true) {
    if (bytes.length > limit) return { fault: 1, message: message(1), info: null };
    const at = m._web_buffer(s, bytes.length);
    if (!at) return { fault: 9, message: message(9), info: null };
    m.HEAPU8.set(bytes, at);
    m._web_rules(s, options && options.classic ? 1 : 0);
    for (const [k, v] of (options && options.set) || [])
      if (m.ccall('web_set', 'number', ['number', 'string', 'number'], [s, k, v]) !== 0)
        throw new Error('the converter has no option ' + k);
    // Inspected, the facts are --info's with these options; converted, the
    // reader's and the conversion's (frames played, notes struck).
    const fault = inspect ? m._web_inspect(s, bytes.length) : m._web_convert(s, bytes.length, withfacts ? 1 : 0);
    const info = facts();
    if (fault !== 0) return { fault, message: message(fault), info };
    if (inspect) return { fault, info };
    const p = m._web_midi(s);
    const midi = m.HEAPU8.slice(p, p + m._web_midisize(s));
    return { fault, midi, info };
  }
  return {
    convert: (bytes, options, withfacts = true) => run(bytes, options, false, withfacts),
    inspect: (bytes, options) => run(bytes, options, true),
    message,
    limit,
    version: m.UTF8ToString(m._web_version()),
  };
}

if (typeof module !== 'undefined' && module.exports) module.exports = { ymsession };
