// What a file holds, as "key: value" lines in --info's order and words: the
// page shows them, the tests hold them against --info.

// The names as stored are 8-bit text, most often code page 437: shown in
// it, with control characters escaped as --info writes them.
const cp437 =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
  'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

export function text(bytes) {
  let s = '';
  for (const c of bytes) {
    if (c === 0x5c) s += '\\\\';
    else if (c === 10) s += '\\n';
    else if (c === 13) s += '\\r';
    else if (c === 9) s += '\\t';
    else if (c < 32 || c === 127) s += '\\x' + c.toString(16).toUpperCase().padStart(2, '0');
    else if (c >= 128) s += cp437[c - 128];
    else s += String.fromCharCode(c);
  }
  return s;
}

// Hundredths, the nearest with a half rounding up, of whole / part.
function hundredths(whole, part) {
  const cents = Math.floor((whole * 200 + part) / (2 * part));
  return Math.floor(cents / 100) + '.' + String(cents % 100).padStart(2, '0');
}

// A share as a percentage with two decimals, as printf's "%.2f" writes
// it: the nearest, and on an exact half (a share of an odd number of
// eighths of a percent) the even one, where toFixed would go up.
function percent(share) {
  const v = 100 * share;
  let s = v.toFixed(2);
  if (Number.isInteger(v * 8) && (v * 8) % 2 === 1 && !Number.isInteger(v * 4)) {
    const n = Math.floor(v * 100);
    s = ((n % 2 === 0 ? n : n + 1) / 100).toFixed(2);
  }
  return s + '%';
}

// [key, value] pairs of the session's facts.
export function factlines(i) {
  const rate = i.rate || 50;
  const lines = [
    ['format', i.format === 0 ? 'unknown (read as YM3)' : i.formatname],
    ['packed', i.packed ? 'yes' : 'no'],
    ['frames', String(i.frames)],
    ['rate', String(i.rate)],
    ['duration', hundredths(i.frames, rate)],
    ['clock', String(i.clock)],
    ['loop', String(i.loop)],
    ['digidrums', String(i.digidrums)],
    ['name', text(i.name)],
    ['author', text(i.author)],
    ['comment', text(i.comment)],
  ];
  // What the sound rules hear beside the tones, where the library says.
  for (const k of ['envelope', 'buzzers', 'samples']) if (k in i) lines.push([k, percent(i[k])]);
  // The drum hits by kind.
  if ('kicks' in i)
    lines.push(['drums', `${i.kicks} kick ${i.snares} snare ${i.hihats} hat ${i.openhats} open ${i.cymbals} crash`]);
  // The song's beat, where the library looks for it.
  if ('beat' in i) {
    // Where the rows are not whole frames, the beat and the downbeat count
    // parts of a frame: written as fractions of one.
    const parts = i.parts > 1 ? i.parts : 1;
    const bpm = (beat) => hundredths(rate * 60 * parts, beat);
    const frames = (x) => {
      let p = x, q = parts;
      while (q) [p, q] = [q, p % q];
      return parts / p > 1 ? `${x / p}/${parts / p}` : String(x / p);
    };
    const s = i.section;
    if (!(i.beat > 0) || !s.length) {
      lines.push(['beat', 'none']);
    } else {
      lines.push(['beat', frames(i.beat)], ['bpm', bpm(i.beat)]);
      lines.push(['rows', s[0].swing > 0 ? `${i.rows} shuffled ${s[0].swing}+${Math.trunc((2 * i.beat) / i.rows) - s[0].swing}` : String(i.rows)]);
      lines.push(['meter', String(i.meter)], ['downbeat', frames(i.downbeat)], ['changes', String(i.sections - 1)]);
      for (const x of s.slice(1)) lines.push(['change', `${x.frame} beat ${x.beat} bpm ${bpm(x.beat)} meter ${x.meter}`]);
    }
  }
  return lines;
}

// Seconds as m:ss (h:mm:ss from an hour on).
export function clock(sec) {
  const s = Math.max(0, Math.floor(sec));
  const ss = String(s % 60).padStart(2, '0');
  if (s < 3600) return Math.floor(s / 60) + ':' + ss;
  return Math.floor(s / 3600) + ':' + String(Math.floor(s / 60) % 60).padStart(2, '0') + ':' + ss;
}

const plural = (n, one, many = one + 's') => n + ' ' + (n === 1 ? one : many);

// A number of beats to the nearest quarter, as a musician writes it.
function beats(n) {
  const q = Math.round(n * 4);
  const whole = Math.floor(q / 4);
  const part = ['', '¼', '½', '¾'][q % 4];
  if (!part) return plural(whole, 'beat');
  return whole ? whole + part + ' beats' : part + ' beat';
}

// A share of the frames in words: a whole percentage, or "under 1%".
function share(v) {
  const p = 100 * v;
  return p < 1 ? 'under 1%' : Math.round(p) + '%';
}

// The clock in MHz, with as many decimals as it needs (up to 4).
function megahertz(hz) {
  return String(Number((hz / 1e6).toFixed(4))) + ' MHz';
}

// What a file holds, in words: the heading (the song's name and author, or
// the file's name), then lines for the duration and the beat, each change
// of speed, the chip and the file, what sounds beside the tones and the
// comment. Lines that would say nothing are left out.
export function words(i, filename) {
  const rate = i.rate || 50;
  const name = text(i.name).trim();
  // An author of nothing but marks ("?", "-") is no author.
  let author = text(i.author).trim();
  if (!/[\p{L}\p{N}]/u.test(author)) author = '';
  const out = { title: name || filename, author, lines: [], changes: [] };
  const quarter = (beat) => '♩ = ' + Math.round((rate * 60 * (i.parts > 1 ? i.parts : 1)) / beat);
  const meter = (m) => m + '/4';
  let beatline = clock(i.frames / rate);
  if ('beat' in i) {
    const s = i.section || [];
    if (!(i.beat > 0) || !s.length) {
      beatline += ', no steady beat found';
    } else {
      beatline += ' · ' + quarter(s[0].beat) + ', ' + meter(s[0].meter);
      if (s[0].swing > 0) beatline += ', shuffled';
      if (i.downbeat > 0) beatline += ', a pickup of ' + beats(i.downbeat / s[0].beat);
      for (let k = 1; k < s.length; ++k) {
        let c = 'from ' + clock(s[k].frame / rate) + ': ' + quarter(s[k].beat);
        if (s[k].meter !== s[k - 1].meter) c += ', ' + meter(s[k].meter);
        out.changes.push(c);
      }
    }
  }
  out.lines.push(beatline);
  let chip = 'a ' + megahertz(i.clock) + ' chip at ' + rate + ' frames a second · ';
  chip += i.format === 0 ? 'a file of no known format, read as YM3' : i.formatname === 'none' ? 'a bare register dump' : i.formatname;
  chip += i.packed ? ', packed in an LHA archive' : ', not packed';
  if (i.digidrums > 0) chip += ', ' + plural(i.digidrums, 'sample drum');
  out.lines.push(chip[0].toUpperCase() + chip.slice(1));
  const heard = [];
  if (i.envelope > 0) heard.push('the envelope in ' + share(i.envelope) + ' of the frames');
  if (i.buzzers > 0) heard.push('buzzers in ' + share(i.buzzers));
  if (i.samples > 0) heard.push('sample drums in ' + share(i.samples));
  if (heard.length) out.lines.push('Beside the tones: ' + heard.join(', ') + '.');
  out.comment = text(i.comment).trim();
  return out;
}
