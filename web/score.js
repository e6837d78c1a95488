// The score view: the MusicXML of the file shown, engraved page by page by
// the engraving library in a worker of its own (scoreworker.js), one page a
// view. Loaded the first time the view is opened, so the page's own load
// stays small. The cursor is the bar being played, shaded, and its notes
// sounding, coloured; the page turns with it. A click on a bar goes there.

export class scoreview {
  // box: the view's panel; hooks: onseek(seconds), onstate(words).
  constructor(box, hooks) {
    this.box = box;
    this.view = box.querySelector('#score');
    this.sheet = box.querySelector('.sheet');
    this.bar = box.querySelector('.bar');
    this.hooks = hooks;
    this.serial = 0;
    this.id = 0; // the score shown, by its load's serial
    this.key = null; // what it was made from
    this.pages = 0;
    this.page = 0;
    this.scale = 30;
    this.at = null; // the last answer about the cursor
    this.want = null; // seconds the cursor should show, not yet asked
    this.asking = false;
    this.lit = [];
    this.follow = true;
    this.start();

    // A click on a bar, on its notes or lines or between them, goes there.
    this.sheet.addEventListener('click', (e) => {
      if (!this.id) return;
      let m = e.target.closest && e.target.closest('g.measure');
      // Between the notes: the bar whose staff lines lie around the point
      // (a bar's own box may reach over its neighbours, with a long tie or
      // an octave line).
      if (!m) m = this.barat(e.clientX, e.clientY);
      // The bar's name is that of the layout shown: a layout since names
      // others (the worker tells them apart by its number).
      if (m) this.post({ op: 'time', element: m.id, layout: this.shown });
    });
    // A new layout when the view's width changes by more than a little
    // from the one the score was laid out for.
    let timer = 0;
    new ResizeObserver(() => {
      const w = this.view.clientWidth;
      if (!this.id || !w || Math.abs(w - this.width) < 40) return;
      clearTimeout(timer);
      timer = setTimeout(() => this.layout(), 250);
    }).observe(this.view);
  }

  barat(x, y) {
    let best = null;
    let area = Infinity;
    for (const bar of this.sheet.querySelectorAll('g.measure')) {
      let l = Infinity, r = -Infinity, t = Infinity, b = -Infinity;
      for (const line of bar.querySelectorAll(':scope > g.staff > path')) {
        const q = line.getBoundingClientRect();
        l = Math.min(l, q.left);
        r = Math.max(r, q.right);
        t = Math.min(t, q.top);
        b = Math.max(b, q.bottom);
      }
      // A staff's height above and below the lines counts as the bar's.
      const pad = (b - t) / 4;
      if (x >= l && x <= r && y >= t - pad && y <= b + pad && (r - l) * (b - t) < area) {
        best = bar;
        area = (r - l) * (b - t);
      }
    }
    return best;
  }

  start() {
    this.worker = new Worker('scoreworker.js');
    this.worker.onmessage = (e) => this.answer(e.data);
    this.worker.onerror = (e) => {
      e.preventDefault();
      this.failed('the engraving library did not load');
    };
  }

  post(m) {
    this.worker.postMessage({ id: this.id, ...m });
  }

  size() {
    this.width = this.view.clientWidth;
    return { width: Math.max(200, this.view.clientWidth - 4), height: Math.max(200, this.view.clientHeight - 4), scale: this.scale };
  }

  state(words) {
    this.box.dataset.state = words;
    this.hooks.onstate(words);
  }

  failed(message) {
    this.sheet.textContent = '';
    this.bar.hidden = true;
    this.pages = 0;
    this.page = 0;
    this.box.dataset.ready = 'failed';
    this.pagebuttons();
    this.state('the score cannot be drawn: ' + message);
  }

  // A score to show, made from key (the conversion it belongs to); the same
  // key again keeps what is shown.
  load(key, xml) {
    if (key === this.key) return;
    this.key = key;
    this.id = ++this.serial;
    this.layouts = 0; // the layouts asked for since the load
    this.shown = 0; // the one shown
    this.at = null;
    this.timed = false;
    this.asking = false;
    clearTimeout(this.slow);
    this.lit = [];
    this.sheet.textContent = '';
    this.bar.hidden = true;
    this.pages = 0;
    this.page = 0;
    this.pagebuttons();
    if (xml == null) {
      this.box.dataset.ready = 'no';
      this.id = 0;
      return;
    }
    this.box.dataset.ready = 'drawing';
    this.box.dataset.drawms = '';
    this.loadstart = performance.now();
    this.state('drawing the score…');
    this.post({ op: 'load', xml, ...this.size() });
  }

  // Nothing to show, with the words why.
  clear(words) {
    this.key = undefined;
    this.load(null, null);
    this.state(words);
  }

  layout() {
    if (!this.id) return;
    this.post({ op: 'layout', layout: ++this.layouts, page: this.page, ...this.size() });
  }

  zoom(factor) {
    this.scale = Math.max(15, Math.min(120, Math.round(this.scale * factor)));
    this.layout();
  }

  fit() {
    this.scale = 30;
    this.layout();
  }

  show(page) {
    if (!this.id || page < 1 || page > this.pages || page === this.page) return;
    this.post({ op: 'page', page });
  }

  pagebuttons() {
    this.box.querySelector('#pageno').textContent = this.pages ? `page ${this.page} of ${this.pages}` : 'no pages';
    this.box.querySelector('#pageprev').disabled = !(this.page > 1);
    this.box.querySelector('#pagenext').disabled = !(this.page < this.pages);
  }

  // The cursor at t seconds: the worker is asked which bar and notes sound
  // then, one question at a time, the latest wins.
  cursor(t) {
    if (!this.id || this.box.dataset.ready !== 'yes') return;
    this.want = t;
    if (!this.asking) this.ask();
  }

  ask() {
    if (this.want === null) return;
    // The first question reckons the score's timing: a long score takes
    // seconds, said while it lasts.
    if (!this.timed) {
      clearTimeout(this.slow);
      this.slow = setTimeout(() => this.state('reading the score\'s timing…'), 500);
    }
    this.asking = true;
    this.post({ op: 'at', ms: this.want * 1000 });
    this.want = null;
  }

  answer(a) {
    if (a.id !== this.id) return; // about a score replaced since
    if (a.memory) this.box.dataset.memory = String(a.memory);
    if (a.op === 'failed') {
      if (a.dead) {
        this.worker.terminate();
        this.start();
      }
      this.key = null;
      this.failed(a.message);
      return;
    }
    if (a.op === 'loaded' || a.op === 'page') {
      this.shown = a.layout || 0;
      this.pages = a.pages;
      this.page = a.page;
      this.sheet.innerHTML = a.svg;
      this.lit = [];
      this.view.scrollTop = 0;
      if (a.op === 'loaded') {
        this.box.dataset.ready = 'yes';
        this.box.dataset.drawms = (performance.now() - this.loadstart).toFixed(0);
      }
      this.box.dataset.page = String(a.page);
      this.pagebuttons();
      this.state('');
      this.mark();
      if (this.onpage) this.onpage(a.page);
      return;
    }
    if (a.op === 'at') {
      if (!this.timed) {
        clearTimeout(this.slow);
        this.timed = true;
        this.state('');
      }
      this.asking = false;
      this.at = a;
      if (a.page && a.page !== this.page && this.follow) this.show(a.page);
      else this.mark();
      this.ask();
      return;
    }
    if (a.op === 'time' && a.ms >= 0) this.hooks.onseek(a.ms / 1000);
  }

  // The bar and notes of the last answer, where they are on the page shown.
  mark() {
    for (const el of this.lit) el.classList.remove('playing');
    this.lit = [];
    const a = this.at;
    if (!a || a.page !== this.page) {
      this.bar.hidden = true;
      return;
    }
    for (const id of a.notes) {
      const el = this.sheet.querySelector('#' + CSS.escape(id));
      if (el) {
        el.classList.add('playing');
        this.lit.push(el);
      }
    }
    const m = a.measure && this.sheet.querySelector('#' + CSS.escape(a.measure));
    this.box.dataset.measure = a.measure;
    if (!m) {
      this.bar.hidden = true;
      return;
    }
    const r = m.getBoundingClientRect();
    const v = this.view.getBoundingClientRect();
    const top = r.top - v.top + this.view.scrollTop;
    const left = r.left - v.left + this.view.scrollLeft;
    Object.assign(this.bar.style, { top: top + 'px', left: left + 'px', width: r.width + 'px', height: r.height + 'px' });
    this.bar.hidden = false;
    if (this.follow) {
      const bottom = top + r.height;
      if (top < this.view.scrollTop || bottom > this.view.scrollTop + this.view.clientHeight)
        this.view.scrollTop = Math.max(0, top - 20);
    }
  }
}
