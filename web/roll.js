// The piano roll: time along, pitch up, each voice in its colour, the drums
// in a lane of their own below, a row for each drum. Only what is in view
// is drawn, so a long song scrolls as quickly as a short one.
import { firstfrom } from './midi.js';

// The drums' rows, top to bottom, by their General MIDI keys.
const drumkinds = [
  ['hat', [42, 44, 46]],
  ['cymbal', [49, 51, 52, 55, 57, 59]],
  ['snare', [37, 38, 39, 40]],
  ['kick', [35, 36]],
];
const drumrow = (key) => drumkinds.findIndex(([, keys]) => keys.includes(key));
const rowheight = 11; // pixels a drum row

export const colours = ['#e8553e', '#2f9fd8', '#6cb33f', '#b07cd8'];
const other = '#999999';
export const colourof = (ch) => (ch < 3 ? colours[ch] : ch === 9 ? colours[3] : other);

export class roll {
  constructor(box, onseek) {
    this.box = box;
    this.canvas = box.querySelector('canvas.notes');
    this.over = box.querySelector('canvas.cursor');
    this.onseek = onseek;
    this.song = null;
    this.t0 = 0; // time at the left edge, seconds
    this.pps = 40; // pixels a second
    this.at = 0; // the cursor, seconds
    this.follow = true;
    this.drums = [];
    new ResizeObserver(() => this.resize()).observe(box);
    this.resize();

    // From the keyboard, when focused: the arrows scroll, + and - zoom,
    // Home and End go to the ends.
    box.addEventListener('keydown', (e) => {
      if (!this.song || e.altKey || e.ctrlKey || e.metaKey) return;
      const step = this.span() / 8;
      const keys = {
        ArrowLeft: () => this.scroll(-step),
        ArrowRight: () => this.scroll(step),
        Home: () => this.scroll(-this.song.duration),
        End: () => this.scroll(this.song.duration),
        '+': () => this.zoom(1.5),
        '=': () => this.zoom(1.5),
        '-': () => this.zoom(1 / 1.5),
      };
      if (!keys[e.key]) return;
      e.preventDefault();
      keys[e.key]();
    });

    box.addEventListener('wheel', (e) => {
      if (!this.song) return;
      e.preventDefault();
      const x = e.offsetX;
      if (e.ctrlKey || e.metaKey) this.zoom(Math.exp(-e.deltaY / 300), x);
      else this.scroll(((e.deltaX || e.deltaY) / this.pps) * (e.deltaMode ? 20 : 1));
    }, { passive: false });
    let drag = null;
    box.addEventListener('pointerdown', (e) => {
      if (!this.song) return;
      drag = { x: e.clientX, t0: this.t0, moved: false };
      box.setPointerCapture(e.pointerId);
    });
    box.addEventListener('pointermove', (e) => {
      if (!drag) return;
      const dx = e.clientX - drag.x;
      if (Math.abs(dx) > 3) drag.moved = true;
      if (drag.moved) {
        this.follow = false;
        this.t0 = this.clamp(drag.t0 - dx / this.pps);
        this.draw();
      }
    });
    box.addEventListener('pointerup', (e) => {
      if (drag && !drag.moved && this.onseek) {
        const r = box.getBoundingClientRect();
        this.onseek(Math.max(0, Math.min(this.song.duration, this.t0 + (e.clientX - r.left) / this.pps)));
      }
      drag = null;
    });
  }

  resize() {
    const r = this.box.getBoundingClientRect();
    const d = window.devicePixelRatio || 1;
    this.w = Math.max(1, Math.round(r.width));
    this.h = Math.max(1, Math.round(r.height));
    for (const c of [this.canvas, this.over]) {
      c.width = Math.round(this.w * d);
      c.height = Math.round(this.h * d);
      c.getContext('2d').setTransform(d, 0, 0, d, 0, 0);
    }
    this.draw();
  }

  // A new song: the view spans its pitches and its first half minute.
  set(song) {
    // Measured now: the roll may have been shown this moment, before the
    // resize observer has seen it.
    this.song = null;
    this.resize();
    this.song = song;
    this.at = 0;
    if (!song) return;
    let lo = 127;
    let hi = 0;
    // The drum rows the song uses (others, unknown keys, in a row of their own).
    const used = new Set();
    for (const n of song.notes) {
      if (n.ch === 9) {
        used.add(drumrow(n.key));
        continue;
      }
      lo = Math.min(lo, n.key);
      hi = Math.max(hi, n.key);
    }
    this.drums = [...drumkinds.keys(), -1].filter((k) => used.has(k));
    if (lo > hi) [lo, hi] = [48, 72];
    this.lo = Math.max(0, lo - 2);
    this.hi = Math.min(127, hi + 2);
    this.t0 = 0;
    this.at = 0;
    this.follow = true;
    this.pps = this.w / Math.max(1, Math.min(30, song.duration));
    this.draw();
  }

  span() {
    return this.w / this.pps;
  }

  clamp(t0) {
    const end = this.song ? this.song.duration : 0;
    return Math.max(0, Math.min(t0, end - this.span() * 0.9));
  }

  scroll(dt) {
    this.follow = false;
    this.t0 = this.clamp(this.t0 + dt);
    this.draw();
  }

  // Zoom by factor around the x pixel (the middle by default).
  zoom(factor, x = this.w / 2) {
    if (!this.song) return;
    const t = this.t0 + x / this.pps;
    const most = 2000;
    const least = this.w / Math.max(1, this.song.duration);
    this.pps = Math.max(Math.min(least, most), Math.min(most, this.pps * factor));
    this.t0 = this.clamp(t - x / this.pps);
    this.draw();
  }

  fit() {
    if (!this.song) return;
    this.pps = this.w / Math.max(1, this.song.duration);
    this.t0 = 0;
    this.draw();
  }

  draw() {
    const g = this.canvas.getContext('2d');
    g.clearRect(0, 0, this.w, this.h);
    if (!this.song) return;
    // The voices above, the drum lane (when there are drums) below.
    const lane = this.drums.length ? this.drums.length * rowheight + 4 : 0;
    const vh = this.h - lane;
    const rows = this.hi - this.lo + 1;
    const rh = vh / rows;
    // Black keys shaded, a line at each C.
    for (let k = this.lo; k <= this.hi; ++k) {
      const y = vh - (k - this.lo + 1) * rh;
      if ([1, 3, 6, 8, 10].includes(k % 12)) {
        g.fillStyle = 'rgba(128,128,128,0.10)';
        g.fillRect(0, y, this.w, rh);
      }
      if (k % 12 === 0) {
        g.fillStyle = 'rgba(128,128,128,0.35)';
        g.fillRect(0, y + rh - 1, this.w, 1);
      }
    }
    // The octaves named at the left: C4 is key 60.
    g.fillStyle = 'rgba(128,128,128,0.8)';
    g.font = '10px system-ui, sans-serif';
    g.textBaseline = 'bottom';
    for (let k = Math.ceil(this.lo / 12) * 12; k <= this.hi; k += 12) g.fillText('C' + (k / 12 - 1), 3, vh - (k - this.lo) * rh - 1);
    if (lane) {
      g.fillStyle = 'rgba(128,128,128,0.45)';
      g.fillRect(0, vh + 1, this.w, 1);
    }
    // The bar lines of the file's time signatures, where they are more
    // than 4 pixels apart; a line every second (every ten, every minute when
    // zoomed out) otherwise.
    const bars = this.song.bars || [];
    const t1 = this.t0 + this.span();
    const from = firstfrom(bars, this.t0, (x) => x);
    let dense = false;
    for (let i = from; i + 1 < bars.length && bars[i] < t1; ++i) if ((bars[i + 1] - bars[i]) * this.pps < 4) dense = true;
    g.fillStyle = 'rgba(128,128,128,0.3)';
    if (bars.length && !dense) {
      for (let i = from; i < bars.length && bars[i] <= t1; ++i) g.fillRect(Math.round((bars[i] - this.t0) * this.pps), 0, 1, this.h);
    } else {
      const step = this.pps < 2 ? 60 : this.pps < 20 ? 10 : 1;
      for (let s = Math.ceil(this.t0 / step) * step; s < t1; s += step) g.fillRect(Math.round((s - this.t0) * this.pps), 0, 1, this.h);
    }

    const notes = this.song.notes;
    const h = Math.max(1, rh - 1);
    for (let i = firstfrom(notes, this.t0 - this.song.longest); i < notes.length; ++i) {
      const n = notes[i];
      if (n.start > t1) break;
      if (n.end < this.t0) continue;
      const x = (n.start - this.t0) * this.pps;
      const w = Math.max(1, (n.end - n.start) * this.pps);
      g.globalAlpha = 0.35 + 0.65 * (n.vel / 127);
      g.fillStyle = colourof(n.ch);
      if (n.ch === 9) {
        // A hit is short: drawn at least 3 pixels wide to be seen.
        const r = this.drums.indexOf(drumrow(n.key));
        g.fillRect(x, vh + 4 + r * rowheight + 1, Math.max(3, w), rowheight - 2);
        continue;
      }
      if (n.key < this.lo || n.key > this.hi) continue;
      g.fillRect(x, vh - (n.key - this.lo + 1) * rh, w, h);
    }
    g.globalAlpha = 1;
    // The drums' names over their rows, on the roll's own colour.
    if (lane) {
      g.font = '9px system-ui, sans-serif';
      this.drums.forEach((k, r) => {
        const name = k < 0 ? 'other' : drumkinds[k][0];
        const y = vh + 4 + r * rowheight;
        g.fillStyle = getComputedStyle(this.box).backgroundColor || '#eee';
        g.fillRect(0, y, g.measureText(name).width + 6, rowheight);
        g.fillStyle = 'rgba(128,128,128,0.95)';
        g.fillText(name, 3, y + rowheight - 1);
      });
    }
    this.drawcursor();
  }

  // The cursor at t seconds; the view follows it while it plays.
  cursor(t) {
    this.at = t;
    if (this.follow && (t < this.t0 || t > this.t0 + this.span())) {
      this.t0 = this.clamp(t - this.span() * 0.1);
      this.draw();
      return;
    }
    this.drawcursor();
  }

  drawcursor() {
    const g = this.over.getContext('2d');
    g.clearRect(0, 0, this.w, this.h);
    if (!this.song) return;
    const x = Math.round((this.at - this.t0) * this.pps);
    if (x < 0 || x > this.w) return;
    g.fillStyle = 'rgba(255,200,40,0.9)';
    g.fillRect(x, 0, 2, this.h);
  }
}
