// SPDX-License-Identifier: MIT
// A worker thread that looks like a browser's module worker to the script it imports.
import { parentPort, workerData } from "node:worker_threads";
import "./node_browser.mjs";

globalThis.postMessage = (message, transfer) => parentPort.postMessage(message, transfer);
globalThis.addEventListener = (type, listener) => {
  if (type === "message") parentPort.on("message", (data) => listener({ data }));
};
await import(workerData.url);
