// SPDX-License-Identifier: MIT
// What the page's engine scripts need of a browser, for node: a module Worker (over
// worker_threads, see node_worker.mjs) and fetch() of file: URLs. Import this first, then
// engine_client.js from the built site:
//   import "./node_browser.mjs";
//   const client = await import(pathToFileURL(`${site}/src/engine_client.js`));
import { readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { Worker as ThreadWorker } from "node:worker_threads";

const networkFetch = globalThis.fetch;
globalThis.fetch = async (input, init) => {
  const url = new URL(input instanceof Request ? input.url : String(input));
  if (url.protocol !== "file:") return networkFetch(input, init);
  const bytes = await readFile(fileURLToPath(url));
  const type = url.pathname.endsWith(".wasm") ? "application/wasm" : "text/javascript";
  return new Response(bytes, { headers: { "content-type": type } });
};

globalThis.Worker = class {
  constructor(url) {
    this.thread_ = new ThreadWorker(new URL("./node_worker.mjs", import.meta.url), {
      workerData: { url: String(url) },
    });
    this.thread_.unref();
  }
  addEventListener(type, listener) {
    if (type === "message") this.thread_.on("message", (data) => listener({ data }));
    if (type === "error") this.thread_.on("error", (error) => listener({ error, message: String(error) }));
  }
  postMessage(message, transfer) {
    this.thread_.postMessage(message, transfer);
  }
  terminate() {
    return this.thread_.terminate();
  }
};
