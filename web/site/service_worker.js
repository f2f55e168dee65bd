// Keeps the page's few files, so that once it has been loaded the page opens again and
// downloads with no network (a classroom whose connection comes and goes); on an install page,
// the site's list of images and each image fetched from it are kept as they come. Each request
// asks the network first, so that a rebuilt page (or a new list) is picked up at once, and
// falls back to the copy kept from the last load.
'use strict';

const Store = 'lumetra-page';
const Files = ['./', 'index.html', 'style.css', 'translate.js', 'page.js', 'serial_ring.js',
               'serial_link.js', 'image_check.js', 'install.js', 'flash_read.js', 'port_worker.js',
               'worker.js', 'lumetra_core.js', 'lumetra_core.wasm', 'usb-adapters.tsv',
               'manifest.webmanifest', 'lumetra.svg'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(Store).then((store) => store.addAll(Files))
                    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

// Every response it serves carries the cross-origin isolation headers, whether the server sent
// them or not: a static host that sends none still gives the page its SharedArrayBuffer.
// A response with nothing to read (a redirect the browser follows itself, an error) goes as it is.
function isolated(response) {
  if (response.status === 0) {
    return response;
  }
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  headers.set('Cross-Origin-Resource-Policy', 'same-origin');
  return new Response(response.body, { status: response.status, statusText: response.statusText,
                                        headers });
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) {
    return;
  }
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(Store).then((store) => store.put(request, copy)));
    }
    return isolated(response);
  }, () => caches.match(request, { ignoreSearch: true })
    .then((kept) => (kept ? isolated(kept) : Response.error()))));
});
