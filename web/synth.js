// A small square-wave synthesizer playing the song read from the MIDI
// bytes: one square oscillator a note at its velocity, the channel's
// expression (CC 11) and volume (CC 7) as a gain, its bends as a detune
// shared by its notes; the drums as filtered noise. Notes are scheduled a
// little ahead of the audio clock, so a long song costs no more than a
// short one.
import { firstfrom, valueat } from './midi.js';

const ahead = 0.3; // seconds scheduled ahead
const tick = 0.05; // seconds between scheduling rounds
const ramp = 0.004; // attack and release, against clicks

// Drum keys: closed hi-hat, snare, bass drum (others sound as the snare).
const drumsound = {
  42: { type: 'highpass', f: 7000, q: 0.7, len: 0.05, level: 0.5 },
  38: { type: 'bandpass', f: 1800, q: 0.8, len: 0.12, level: 1.2 },
  36: { type: 'lowpass', f: 180, q: 1.5, len: 0.18, level: 2.5 },
};

export class player {
  constructor() {
    this.ctx = null;
    this.song = null;
    this.playing = false;
    this.from = 0; // song time at which playback started
    this.t0 = 0; // audio time of song time `from`
    this.onend = null;
  }

  load(song) {
    this.stop();
    this.song = song;
    this.from = 0;
  }

  // Where playback is, in song seconds.
  position() {
    if (!this.playing) return this.from;
    return Math.min(this.song.duration, this.from + this.ctx.currentTime - this.t0);
  }

  async play(from = this.from) {
    if (!this.song) return;
    this.stop();
    // A later play or stop while the audio wakes up wins.
    const token = (this.token = (this.token || 0) + 1);
    if (!this.ctx) {
      this.ctx = new AudioContext();
      const n = Math.round(this.ctx.sampleRate * 0.5);
      this.noise = this.ctx.createBuffer(1, n, this.ctx.sampleRate);
      const d = this.noise.getChannelData(0);
      for (let i = 0; i < n; ++i) d[i] = Math.random() * 2 - 1;
    }
    if (this.ctx.state !== 'running') await this.ctx.resume();
    if (token !== this.token || !this.song) return;
    const ctx = this.ctx;
    this.from = Math.max(0, Math.min(from, this.song.duration));
    this.t0 = ctx.currentTime + 0.05;
    this.master = new GainNode(ctx, { gain: 0.12 });
    this.master.connect(ctx.destination);
    this.sources = new Set();
    this.chans = this.song.channels.map((c, i) => {
      if (!c.used) return null;
      const gain = new GainNode(ctx, { gain: this.level(c, this.from) });
      gain.connect(this.master);
      const bend = new ConstantSourceNode(ctx, { offset: valueat(c.bends, this.from, 0) });
      bend.start();
      return { gain, bend, drums: i === 9, e: firstfrom(c.exprs, this.from, (x) => x.t), b: firstfrom(c.bends, this.from, (x) => x.t), v: firstfrom(c.volumes, this.from, (x) => x.t) };
    });
    // Notes already sounding at the start point, then the rest in order.
    this.next = firstfrom(this.song.notes, this.from);
    for (let i = firstfrom(this.song.notes, this.from - this.song.longest); i < this.next; ++i) {
      const n = this.song.notes[i];
      if (n.end > this.from + 0.01) this.note(n, this.from);
    }
    this.done = this.from;
    this.playing = true;
    this.round();
    this.timer = setInterval(() => this.round(), tick * 1000);
  }

  level(c, t) {
    return valueat(c.exprs, t, 1) * valueat(c.volumes, t, 1);
  }

  audiotime(t) {
    return this.t0 + (t - this.from);
  }

  // Schedules what happens from `done` up to the audio clock plus `ahead`.
  round() {
    const until = this.from + this.ctx.currentTime - this.t0 + ahead;
    const song = this.song;
    song.channels.forEach((c, i) => {
      const k = this.chans[i];
      if (!k) return;
      for (; k.b < c.bends.length && c.bends[k.b].t < until; ++k.b)
        k.bend.offset.setValueAtTime(c.bends[k.b].v, this.audiotime(c.bends[k.b].t));
      for (; k.e < c.exprs.length && c.exprs[k.e].t < until; ++k.e) {
        const t = c.exprs[k.e].t;
        k.gain.gain.setValueAtTime(this.level(c, t), this.audiotime(t));
      }
      for (; k.v < c.volumes.length && c.volumes[k.v].t < until; ++k.v) {
        const t = c.volumes[k.v].t;
        k.gain.gain.setValueAtTime(this.level(c, t), this.audiotime(t));
      }
    });
    for (; this.next < song.notes.length && song.notes[this.next].start < until; ++this.next)
      this.note(song.notes[this.next], song.notes[this.next].start);
    this.done = until;
    if (this.position() >= song.duration) {
      const end = this.onend;
      this.stop();
      this.from = 0;
      if (end) end();
    }
  }

  // One note from song time `at` (its start, or later when seeking into it).
  note(n, at) {
    const k = this.chans[n.ch];
    if (!k) return;
    const ctx = this.ctx;
    const a = this.audiotime(at);
    const e = this.audiotime(n.end);
    const g = new GainNode(ctx, { gain: 0 });
    g.connect(k.gain);
    let src;
    let level = n.vel / 127;
    if (k.drums) {
      const d = drumsound[n.key] || drumsound[38];
      src = new AudioBufferSourceNode(ctx, { buffer: this.noise, loop: true });
      const f = new BiquadFilterNode(ctx, { type: d.type, frequency: d.f, Q: d.q });
      src.connect(f);
      f.connect(g);
      level *= d.level;
      const stop = a + Math.min(d.len, Math.max(0.02, e - a));
      g.gain.setValueAtTime(0, a);
      g.gain.linearRampToValueAtTime(level, a + ramp);
      g.gain.exponentialRampToValueAtTime(0.001, stop);
      src.start(a);
      src.stop(stop + 0.01);
    } else {
      src = new OscillatorNode(ctx, { type: 'square', frequency: 440 * Math.pow(2, (n.key - 69) / 12) });
      k.bend.connect(src.detune);
      src.connect(g);
      g.gain.setValueAtTime(0, a);
      g.gain.linearRampToValueAtTime(level, a + ramp);
      g.gain.setValueAtTime(level, Math.max(a + ramp, e - ramp));
      g.gain.linearRampToValueAtTime(0, Math.max(a + 2 * ramp, e));
      src.start(a);
      src.stop(Math.max(a + 2 * ramp, e) + 0.01);
    }
    this.sources.add(src);
    src.onended = () => {
      this.sources.delete(src);
      src.disconnect();
      g.disconnect();
    };
  }

  stop() {
    this.token = (this.token || 0) + 1;
    if (!this.playing) return;
    this.from = this.position();
    this.playing = false;
    clearInterval(this.timer);
    for (const s of this.sources) {
      try {
        s.stop();
      } catch (e) {
        /* not started yet */
      }
    }
    this.sources.clear();
    for (const k of this.chans) if (k) k.bend.stop();
    this.master.disconnect();
  }

  // Seek: keeps playing from there if it was playing.
  seek(t) {
    if (this.playing) this.play(t);
    else this.from = Math.max(0, Math.min(t, this.song ? this.song.duration : 0));
  }
}
