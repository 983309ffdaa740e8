// Keeps the page's files on its first visit from a server, and serves them
// from there ever after, with a network or without, each page whole from
// one release. The build writes in place of RELEASE's last word the
// checksum of all the page's files, so that a new release is a new worker,
// and their names in FILES.
'use strict';

var STORE = 'algorytm liczby pierwsze ' + self.registration.scope;
var RELEASE = STORE + ' @RELEASE@';
var FILES = ['@FILES@'];

// The release's files, fresh from the host rather than from the browser's
// own cache, are kept all together or not at all; once they are, the
// release takes every page of the folder over at once, which each page
// meets as its own, and the files of the releases before it are removed,
// here alone: other folders on the host have their own.
self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(RELEASE).then(function (cache) {
    return cache.addAll(FILES.map(function (file) {
      return new Request(file, { cache: 'no-cache' });
    }));
  }).then(function () {
    return self.skipWaiting();
  }));
});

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

// Every page of the folder is the page; each file comes from the release
// that serves it, and from the host only where it keeps none.
self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET' || request.url.indexOf(self.registration.scope) !== 0)
    return;
  event.respondWith(caches.open(RELEASE).then(function (kept) {
    return kept.match(request.mode === 'navigate' ? 'index.html' : request);
  }).then(function (kept) {
    return kept || fetch(request);
  }));
});
