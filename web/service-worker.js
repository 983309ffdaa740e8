// Keeps the page's files on its first visit from a server, and serves them
// from there ever after, with a network or without, each page whole from
// one release. The build writes in place of RELEASE's last word the
// checksum of all the page's files and of this one, so that a new release
// is a new worker, and their names in FILES.
'use strict';

var STORE = 'algorytm liczby pierwsze ' + self.registration.scope;
var RELEASE = STORE + ' @RELEASE@';
var FILES = ['@FILES@'];
var FOLDER = new URL(self.registration.scope);

// The release's files, fresh from the host rather than from the browser's
// own cache, are kept all together or not at all, and a release that
// could not be kept leaves no store behind; once they are, the release
// takes every page of the folder over at once, which each page meets as
// its own, and the files of the releases before it are removed, here
// alone: other folders on the host have their own.
self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(RELEASE).then(function (cache) {
    return cache.addAll(FILES.map(function (file) {
      return new Request(file, { cache: 'no-cache' });
    }));
  }).then(function () {
    return self.skipWaiting();
  }, function (error) {
    return caches.delete(RELEASE).then(function () {
      throw error;
    });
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

// The release answers for its own files and for a visit to its page, the
// folder's address or its index.html, with or without a query; each from
// the store, and from the host only where it keeps none. Every other
// address of the folder goes to the host as if there were no worker: a
// name that is not there, and the pages of another release in a
// sub-folder, whose first visit this worker may see.
self.addEventListener('fetch', function (event) {
  var request = event.request, url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== FOLDER.origin ||
      url.pathname.indexOf(FOLDER.pathname) !== 0)
    return;
  var name = url.pathname.slice(FOLDER.pathname.length);
  var page = request.mode === 'navigate' && (name === '' || name === 'index.html');
  if (!page && (url.search || FILES.indexOf(name) < 0))
    return;
  event.respondWith(caches.open(RELEASE).then(function (kept) {
    return kept.match(page ? 'index.html' : request);
  }).then(function (kept) {
    return kept || fetch(request);
  }));
});
