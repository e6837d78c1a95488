// Offline once loaded: each of the page's files is kept when fetched and
// served from the cache when the network fails. The network comes first,
// so a new build is taken as soon as it is served.
const store = 'ymscore';
const files = ['./', 'index.html', 'style.css', 'app.js', 'options.js', 'midi.js', 'roll.js', 'synth.js',
               'worker.js', 'session.js', 'facts.js', 'ymscore.js', 'ymscore.wasm'];
// The score view's files (the engraving library is the largest by far) are
// kept the first time the view is opened, as every file fetched is.
self.addEventListener('install', (e) => {
  self.skipWaiting();
  e.waitUntil(caches.open(store).then((c) => c.addAll(files)).catch(() => {}));
});
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET' || new URL(e.request.url).origin !== location.origin) return;
  e.respondWith(
    fetch(e.request)
      .then((r) => {
        if (r.ok) {
          const copy = r.clone();
          e.waitUntil(caches.open(store).then((c) => c.put(e.request, copy)));
        }
        return r;
      })
      .catch(() => caches.match(e.request).then((r) => r || Response.error()))
  );
});
