// SPDX-License-Identifier: MIT
// Keeps the site for offline use: every file of it is cached when this worker installs, and
// served from the cache afterwards. The build writes the file list and a version taken from
// the files' contents, so a changed site installs a new worker and drops the old cache.
const kVersion = "@SITE_VERSION@";
const kFiles = "@SITE_FILES@".split(" ").filter((name) => name && !name.startsWith("@"));
const kCache = `ravelind-${kVersion}`;

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches
      .open(kCache)
      .then((cache) => cache.addAll(["./", ...kFiles]))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((keys) =>
        Promise.all(keys.filter((key) => key !== kCache).map((key) => caches.delete(key))),
      )
      .then(() => self.clients.claim()),
  );
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  // The page's own address may carry a query (?budget=…); it is the same page.
  const navigate = request.mode === "navigate";
  event.respondWith(
    caches
      .open(kCache)
      .then((cache) => cache.match(navigate ? "./" : request, { ignoreSearch: navigate }))
      .then((cached) => cached || fetch(request)),
  );
});
