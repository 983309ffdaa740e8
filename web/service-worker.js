// Keeps the page's files on its first visit from a server, and serves them
// from there ever after, with a network or without, each page whole from
// one release. The build writes in place of RELEASE's last word the
// checksum of all the page's files, so that a new release is a new worker.
'use strict';

var STORE = 'algorytm liczby pierwsze ' + self.registration.scope;
var RELEASE = STORE + ' @FILES@';
var FILES = ['index.html', 'console.css', 'console.js', 'worker.js', 'program.js',
             'program-generic.js', 'manifest.webmanifest', 'icon.svg', 'icon-180.png',
             'icon-192.png', 'icon-512.png', 'icon-maskable-192.png', 'icon-maskable-512.png'];

// The release's files, fresh from the host rather than from the browser's
// own cache, are kept all together or not at all.
self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(RELEASE).then(function (cache) {
    return cache.addAll(FILES.map(function (file) {
      return new Request(file, { cache: 'no-cache' });
    }));
  }));
});

// The first release takes the page that it was installed from; a later
// one waits for the next load of a page (below). Each removes the files of
// the releases before it, here alone: other folders on the host have their
// own.
self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) {
      return name.indexOf(STORE + ' ') === 0 && name !== RELEASE;
    }).map(function (name) {
      return caches.delete(name);
    }));
  }).then(function () {
    return self.clients.claim();
  }));
});

// A newer release, installed and waiting, takes over as a page loads where
// no other page of the older one is open: told so, it becomes the one that
// serves the folder, and the page loads again, from it alone, once a blank
// page's refresh has given it the time. With another page open, both stay
// with the older until that page is closed. Says whether the newer takes
// over.
self.addEventListener('message', function (event) {
  if (event.data === 'take over')
    self.skipWaiting();
});
function newerTakesOver() {
  var waiting = self.registration.waiting;
  if (!waiting)
    return Promise.resolve(false);
  return self.clients.matchAll().then(function (open) {
    if (open.length > 1)
      return false;
    waiting.postMessage('take over');
    return true;
  });
}
var AGAIN = '<!DOCTYPE html><meta http-equiv="refresh" content="0">';

// Every page of the folder is the page; each file comes from the release
// that serves it, and from the host only where it keeps none.
self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET' || request.url.indexOf(self.registration.scope) !== 0)
    return;
  var loading = request.mode === 'navigate';
  event.respondWith((loading ? newerTakesOver() : Promise.resolve(false)).then(function (newer) {
    if (newer)
      return new Response(AGAIN, { headers: { 'Content-Type': 'text/html' } });
    return caches.open(RELEASE).then(function (kept) {
      return kept.match(loading ? 'index.html' : request);
    }).then(function (kept) {
      return kept || fetch(request);
    });
  }));
});
