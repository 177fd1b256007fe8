// Keeps the page's files so that the page opens without a network once it was loaded. Every
// file is the page's own; answers keep their headers (the page is cross-origin isolated).
const CACHE = 'pl-update-v1';
const FILES = ['./', 'index.html', 'view.js', 'notices.js', 'language.js', 'desktop.html', 'desktop.js', 'style.css', 'manifest.webmanifest', 'pl_update.js',
  'pl_update.wasm', 'pl_update.worker.js',
  ...['handshake', 'flasks', 'plant', 'tick', 'cross', 'header', 'glyph_arrow', 'glyph_arrow_disabled',
    'glyph_cancel', 'glyph_cancel_disabled', 'glyph_door', 'glyph_door_disabled'].map((p) => `pictures/${p}.png`)];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys().then((keys) => Promise.all(keys.filter((k) => k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

// The network first (a new build replaces the old), the cache when there is none.
self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET' || new URL(e.request.url).origin !== location.origin) return;
  e.respondWith(fetch(e.request).then((answer) => {
    if (answer.ok) {
      const copy = answer.clone();
      caches.open(CACHE).then((c) => c.put(e.request, copy));
    }
    return answer;
  }).catch(() => caches.match(e.request, {ignoreSearch: true})));
});
