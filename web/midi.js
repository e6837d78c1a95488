// A Standard MIDI File read into what the roll draws and the synthesizer
// plays: notes with their times in seconds, and per channel the bends
// (in cents, after the bend range its RPN sets) and expression (0 to 1).

// Reads the bytes; throws an Error on a file it cannot follow.
export function readmidi(bytes) {
  const b = bytes;
  let p = 0;
  const need = (n) => {
    if (p + n > b.length) throw new Error('a truncated MIDI file');
  };
  const u32 = () => {
    need(4);
    const v = ((b[p] << 24) | (b[p + 1] << 16) | (b[p + 2] << 8) | b[p + 3]) >>> 0;
    p += 4;
    return v;
  };
  const u16 = () => {
    need(2);
    const v = (b[p] << 8) | b[p + 1];
    p += 2;
    return v;
  };
  const vlq = (end) => {
    let v = 0;
    for (let i = 0; i < 4; ++i) {
      if (p >= end) throw new Error('a truncated MIDI file');
      const c = b[p++];
      v = v * 128 + (c & 0x7f);
      if (!(c & 0x80)) return v;
    }
    throw new Error('a bad MIDI length');
  };

  if (u32() !== 0x4d546864) throw new Error('not a MIDI file');
  const hl = u32();
  const hstart = p;
  u16(); // format
  const ntracks = u16();
  const division = u16();
  if (division & 0x8000 || division === 0) throw new Error('a MIDI time division not in ticks');
  p = hstart + hl;

  // Every event with its tick, in the order met; sorted by tick later.
  const tempos = [];
  const meters = [];
  const raw = [];
  let lasttick = 0; // the last event's or track end's
  let order = 0;
  for (let t = 0; t < ntracks && p + 8 <= b.length; ++t) {
    const id = u32();
    const len = u32();
    const end = Math.min(p + len, b.length);
    if (id !== 0x4d54726b) {
      p = end;
      continue;
    }
    let tick = 0;
    let status = 0;
    while (p < end) {
      tick += vlq(end);
      if (p >= end) break;
      let c = b[p];
      if (c === 0xff) {
        const type = b[p + 1];
        p += 2;
        const n = vlq(end);
        if (type === 0x51 && n === 3 && p + 3 <= end) tempos.push({ tick, uspq: (b[p] << 16) | (b[p + 1] << 8) | b[p + 2] });
        if (type === 0x58 && n >= 2 && p + 2 <= end) meters.push({ tick, quarters: (b[p] * 4) / 2 ** Math.min(b[p + 1], 6), order: order++ });
        if (type === 0x2f) {
          lasttick = Math.max(lasttick, tick);
          p = end;
          break;
        }
        p += n;
        continue;
      }
      if (c === 0xf0 || c === 0xf7) {
        ++p;
        p += vlq(end);
        continue;
      }
      if (c & 0x80) {
        status = c;
        ++p;
      } else if (!status) {
        throw new Error('a MIDI event without a status');
      }
      const kind = status & 0xf0;
      const two = kind !== 0xc0 && kind !== 0xd0;
      if (p + (two ? 2 : 1) > end) throw new Error('a truncated MIDI file');
      const d1 = b[p];
      const d2 = two ? b[p + 1] : 0;
      p += two ? 2 : 1;
      raw.push({ tick, order: order++, ch: status & 0x0f, kind, d1, d2 });
    }
    p = end;
  }
  raw.sort((x, y) => x.tick - y.tick || x.order - y.order);
  tempos.sort((x, y) => x.tick - y.tick);
  meters.sort((x, y) => x.tick - y.tick || x.order - y.order);

  // Ticks to seconds through the tempo map (500,000 us a quarter until the first).
  const map = [{ tick: 0, sec: 0, spt: 0.5 / division }];
  for (const e of tempos) {
    const last = map[map.length - 1];
    const sec = last.sec + (e.tick - last.tick) * last.spt;
    if (e.tick === last.tick) map[map.length - 1] = { tick: e.tick, sec: last.sec, spt: e.uspq / 1e6 / division };
    else map.push({ tick: e.tick, sec, spt: e.uspq / 1e6 / division });
  }
  let m = 0;
  const seconds = (tick) => {
    if (m > 0 && map[m].tick > tick) m = 0;
    while (m + 1 < map.length && map[m + 1].tick <= tick) ++m;
    const s = map[m];
    return s.sec + (tick - s.tick) * s.spt;
  };
  for (const e of raw) lasttick = Math.max(lasttick, e.tick);

  const notes = [];
  const channels = [];
  for (let c = 0; c < 16; ++c)
    channels.push({ bends: [], exprs: [], volumes: [], program: 0, range: 200, rpn: 0x3fff, used: false });
  const open = new Map(); // ch*128+key -> notes started, not yet ended
  let endtime = 0;
  for (const e of raw) {
    const t = seconds(e.tick);
    endtime = Math.max(endtime, t);
    const ch = channels[e.ch];
    const k = e.ch * 128 + e.d1;
    if (e.kind === 0x90 && e.d2 > 0) {
      const n = { ch: e.ch, key: e.d1, vel: e.d2, start: t, end: t };
      notes.push(n);
      if (!open.has(k)) open.set(k, []);
      open.get(k).push(n);
      ch.used = true;
    } else if (e.kind === 0x80 || e.kind === 0x90) {
      const q = open.get(k);
      if (q && q.length) q.shift().end = t;
    } else if (e.kind === 0xb0) {
      if (e.d1 === 101) ch.rpn = (e.d2 << 7) | (ch.rpn & 0x7f);
      else if (e.d1 === 100) ch.rpn = (ch.rpn & 0x3f80) | e.d2;
      else if (e.d1 === 6 && ch.rpn === 0) ch.range = e.d2 * 100 + (ch.range % 100);
      else if (e.d1 === 38 && ch.rpn === 0) ch.range = Math.floor(ch.range / 100) * 100 + e.d2;
      else if (e.d1 === 11) ch.exprs.push({ t, v: e.d2 / 127 });
      else if (e.d1 === 7) ch.volumes.push({ t, v: e.d2 / 127 });
    } else if (e.kind === 0xe0) {
      ch.bends.push({ t, v: (((e.d2 << 7) | e.d1) - 8192) / 8192 * ch.range });
    } else if (e.kind === 0xc0) {
      ch.program = e.d1;
    }
  }
  endtime = Math.max(endtime, seconds(lasttick));
  for (const q of open.values()) for (const n of q) n.end = endtime;
  // The bar lines the time signatures give, in seconds (a new signature
  // starts a bar), up to the end.
  const bars = [];
  for (let k = 0; k < meters.length && bars.length < 100000; ++k) {
    const len = meters[k].quarters * division;
    const until = k + 1 < meters.length ? meters[k + 1].tick : lasttick;
    if (!(len > 0)) continue;
    for (let t = meters[k].tick; t < until || (k + 1 === meters.length && t === until); t += len) {
      bars.push(seconds(t));
      if (bars.length >= 100000) break;
    }
  }
  for (const n of notes) if (n.end <= n.start) n.end = n.start + 0.02;
  notes.sort((x, y) => x.start - y.start);
  let longest = 0;
  for (const n of notes) longest = Math.max(longest, n.end - n.start);
  return { notes, channels, duration: endtime, longest, bars };
}

// The value of a list of {t, v} at time t (first: the value before any).
export function valueat(list, t, first) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid].t <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo === 0 ? first : list[lo - 1].v;
}

// The index of the first entry of a list sorted by start at or after t.
export function firstfrom(list, t, key = (x) => x.start) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (key(list[mid]) < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
