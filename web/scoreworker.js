// The engraving, off the page's thread: a MusicXML score laid out in pages
// by the engraving library, each page drawn as SVG when it is asked for,
// and the score's timing (which notes sound at a time, when a bar starts).
// Messages in: {op, id, ...}; out: {op, id, ...} answering each, or
// {op: 'failed', id, message}. A load starts a new score; answers for an
// older one carry its id, and the page drops them.
'use strict';

let toolkit = null;
let failed = null;
try {
  importScripts('verovio.js');
} catch (e) {
  failed = 'the engraving library did not load: ' + (e && e.message ? e.message : e);
}
const ready = failed
  ? Promise.resolve()
  : new Promise((ok) => {
      const m = self.verovio.module;
      if (m.calledRun) ok();
      else m.onRuntimeInitialized = ok;
    }).then(() => {
      toolkit = new self.verovio.toolkit();
      // Errors are the page's to show; the library's warnings are not.
      if (self.verovio.enableLog) self.verovio.enableLog(self.verovio.LOG_OFF);
    });

let current = 0; // the id of the score loaded
let pages = 0;
let laid = 0; // the number of its layout (0: the load's), named in answers

// The layout options for a view width and height in pixels and a scale
// (percent): one page a view, as wide as the view.
function layout(width, height, scale) {
  return {
    scale,
    pageWidth: Math.max(100, Math.min(60000, Math.round((width * 100) / scale))),
    pageHeight: Math.max(100, Math.min(60000, Math.round((height * 100) / scale))),
    pageMarginLeft: 160,
    pageMarginRight: 40,
    pageMarginTop: 40,
    pageMarginBottom: 40,
    adjustPageHeight: true,
    // Staves a little closer than the library's default, so that a view
    // holds two systems of the four staves.
    spacingStaff: 8,
    spacingSystem: 6,
    breaks: 'auto',
    footer: 'none',
    header: 'auto',
    svgViewBox: false,
  };
}

// The engraving library's memory, in bytes.
const heap = () => (self.verovio.module.HEAPU8 ? self.verovio.module.HEAPU8.length : 0);

function answer(m) {
  const id = m.id;
  switch (m.op) {
    case 'load': {
      toolkit.setOptions(layout(m.width, m.height, m.scale));
      current = id;
      laid = 0;
      if (!toolkit.loadData(m.xml)) return { op: 'failed', id, message: 'the engraving library cannot read this score' };
      pages = toolkit.getPageCount();
      if (!(pages > 0)) return { op: 'failed', id, message: 'the score has no pages' };
      return { op: 'loaded', id, layout: laid, pages, page: 1, svg: toolkit.renderToSVG(1), memory: heap() };
    }
    case 'layout': {
      toolkit.setOptions(layout(m.width, m.height, m.scale));
      toolkit.redoLayout();
      laid = m.layout;
      pages = toolkit.getPageCount();
      const page = Math.max(1, Math.min(pages, m.page || 1));
      return { op: 'page', id, layout: laid, pages, page, svg: toolkit.renderToSVG(page) };
    }
    case 'page': {
      const page = Math.max(1, Math.min(pages, m.page));
      return { op: 'page', id, layout: laid, pages, page, svg: toolkit.renderToSVG(page) };
    }
    case 'at': {
      // The first question reckons the score's timing, once. A millisecond
      // on, so that the start of a bar, asked for, is in it.
      const e = toolkit.getElementsAtTime(Math.max(0, Math.round(m.ms) + 1));
      return { op: 'at', id, ms: m.ms, page: e.page || 0, measure: e.measure || '', notes: e.notes || [], memory: heap() };
    }
    case 'time': {
      // A name from another layout may name another element now.
      if (m.layout !== laid) return { op: 'time', id, element: m.element, ms: -1 };
      const ms = toolkit.getTimeForElement(m.element);
      return { op: 'time', id, element: m.element, ms: typeof ms === 'number' ? ms : -1 };
    }
    default:
      return { op: 'failed', id, message: 'no such request: ' + m.op };
  }
}

const queue = [];
let busy = false;

async function next() {
  if (busy || !queue.length) return;
  busy = true;
  const m = queue.shift();
  await ready;
  let a;
  if (failed) a = { op: 'failed', id: m.id, message: failed };
  else if (m.op !== 'load' && m.id !== current) a = null; // for a score replaced since
  else {
    try {
      a = answer(m);
    } catch (e) {
      // A trap leaves the library unusable: the page starts a new worker.
      a = { op: 'failed', id: m.id, dead: true, message: 'the engraving library stopped: ' + (e && e.message ? e.message : e) };
    }
  }
  if (a) postMessage(a);
  busy = false;
  next();
}

onmessage = (e) => {
  // A new score makes the questions about the old one moot.
  if (e.data.op === 'load') queue.length = 0;
  queue.push(e.data);
  next();
};
