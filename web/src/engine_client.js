// SPDX-License-Identifier: MIT
/**
 * The engine for the page's main thread: the window's calculation runs in a worker
 * (worker.js), this module gives the page the window's side of it.
 *
 *   import { createEngine, separatorsFor } from "./engine_client.js";
 *   const { decimal, group } = separatorsFor(navigator.languages[0]);   // "de-DE" -> "," "."
 *   const engine = await createEngine({ workerUrl, decimal, group, budgetBytes });
 *
 * separatorsFor(languageTag) -> { decimal, group }
 *   The separators Qt's locale data has for a language tag (BCP 47 "de-DE", "en", "fr-CH",
 *   or a POSIX name "de_DE.UTF-8"), as the window takes them from the system's locale: the
 *   strings as the locale reports them; the engine reduces them to one character each, as it
 *   does for the window. Synchronous: this module loads the WebAssembly module before it is
 *   imported.
 *
 * createEngine({ workerUrl, decimal, group, budgetBytes }) -> Promise<engine>
 *   workerUrl: URL of worker.js (pool_toucher.js beside it). budgetBytes: what the kept
 *   lines may take (default 256 MiB; less where the browser cannot reserve that much shared
 *   memory); once a line would take more, the running calculation is stopped as a second
 *   click stops it, and the notice "Der Ergebnisbereich ist voll; die Berechnung wurde
 *   gestoppt." follows; every line is kept. Needs cross-origin isolation (SharedArrayBuffer).
 *
 * engine.setControls({ entry, ticks, order, mode })
 *   The controls' state: entry text, 8 booleans (1 Cent first), order 0|1, mode 0|1. Call it
 *   on every change; the passes read it as the window's read their controls (the entry and
 *   ticks at a pass's start, the indexes at each line), also while a calculation runs.
 * engine.click()
 *   The calculate button's click: starts a calculation, or stops the running one (the
 *   window's second click, run inside the search's pump). Ignored while a notice is open.
 * engine.on(name, handler), with these events, in the order the engine makes them:
 *   "notice" (text, ack)        modal: the engine waits until ack() is called (once)
 *   "entry" (text)              the entry written back after normalization
 *   "caption" (text)            "Berechnen" / "Berechnung stoppen"
 *   "default" (isDefault)       whether the button is the default (Enter) button
 *   "progress" (position, text) bar position 0..1000 and its text ("" when idle)
 *   "lines" (firstIndex, count) lines appended to engine.lines
 *   "idle" (summaryLine)        a calculation has ended (by itself, stopped, or at the budget),
 *                               after its last lines and notices; the last summary line
 *   "error" (message)           the worker has failed (the engine ran out of memory): no
 *                               further event comes; the lines so far stay readable
 * engine.lines: count; text(i), the exact text of line i, built here on demand; texts(from,
 *   to), the lines from `from` up to `to` (excluded) joined by "\n", built many at a time;
 *   bytes, the memory the lines take. Line 0 is the results area's initial text "Hier stehen nach der
 *   Berechnung die Ergebnisse ...", which the store holds from the start, as the window's
 *   results area does.
 * engine.terminate(): ends the worker.
 */
import createRavelindModule from "./ravelind_engine.mjs";
import { createControlBlock, Control, withLock, writeControls } from "./control_block.js";
import { LineStore, createPoolMemory, kInitialResultsLine, textLineBytes } from "./line_store.js";

const kDefaultBudget = 256 * 1024 * 1024;
// Pools touched ahead of the engine's use (see pool_toucher.js).
const kPoolsAhead = 4;

// Compiled once; the worker instantiates the same module.
async function compileEngine() {
  const url = new URL("./ravelind_engine.wasm", import.meta.url);
  if (typeof WebAssembly.compileStreaming === "function") {
    try {
      return await WebAssembly.compileStreaming(fetch(url));
    } catch {
      // a server that does not send application/wasm: the bytes compile all the same
    }
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

const wasmModule = await compileEngine();
const formatter = await createRavelindModule({
  instantiateWasm(imports, done) {
    WebAssembly.instantiate(wasmModule, imports).then((instance) => done(instance));
    return {};
  },
});

function withString(text, use) {
  const size = formatter.lengthBytesUTF8(text) + 1;
  const pointer = formatter._malloc(size);
  formatter.stringToUTF8(text, pointer, size);
  try {
    return use(pointer);
  } finally {
    formatter._free(pointer);
  }
}

export function separatorsFor(languageTag) {
  const tag = String(languageTag ?? "");
  return withString(tag, (pointer) => ({
    decimal: formatter.UTF8ToString(formatter._ravelind_decimal_point_of(pointer)),
    group: formatter.UTF8ToString(formatter._ravelind_group_separator_of(pointer)),
  }));
}

const countsPointer = formatter._malloc(8 * 4);
const sizePointer = formatter._malloc(4);
let batchPointer = 0;
let batchRoom = 0;
// The module's memory is not shared; TextDecoder reads it directly.
const decoder = new TextDecoder();
const solutionTexts = {
  one(counts, order, decimal) {
    formatter.HEAP32.set(counts, countsPointer >> 2);
    return formatter.UTF8ToString(formatter._ravelind_solution_text(countsPointer, order, decimal));
  },
  many(counts, order, decimal) {
    const bytes = new Uint8Array(counts.buffer, counts.byteOffset, counts.byteLength);
    if (bytes.length > batchRoom) {
      formatter._free(batchPointer);
      batchRoom = bytes.length;
      batchPointer = formatter._malloc(batchRoom);
    }
    formatter.HEAPU8.set(bytes, batchPointer);
    const text = formatter._ravelind_solution_texts(batchPointer, counts.BYTES_PER_ELEMENT,
                                                    counts.length / 8, order, decimal, sizePointer);
    // Views of the module's memory are taken after the call, which may have grown it.
    const size = formatter.HEAP32[sizePointer >> 2];
    return decoder.decode(formatter.HEAPU8.subarray(text, text + size - 1));
  },
};

export async function createEngine({ workerUrl, decimal = ",", group = ".", budgetBytes } = {}) {
  if (typeof SharedArrayBuffer !== "function" || !globalThis.crossOriginIsolated) {
    // Node has no such notion; a browser has it only behind the isolation headers.
    if (typeof process === "undefined")
      throw new Error("The page needs cross-origin isolation (COOP and COEP headers).");
  }
  const control = createControlBlock();
  const { memory: poolMemory, budgetBytes: budget } = createPoolMemory(
    budgetBytes > 0 ? budgetBytes : kDefaultBudget,
  );
  const lines = new LineStore(solutionTexts, poolMemory, kInitialResultsLine);
  const handlers = new Map();
  const emit = (name, ...args) => {
    const handler = handlers.get(name);
    if (handler) handler(...args);
  };
  let openNotices = 0;
  // The entry as the page last gave it or was told it: a control change that brings the same
  // text does not overwrite what the worker wrote back meanwhile.
  let entrySeen = null;

  const worker = new Worker(workerUrl, { type: "module" });
  let ready;
  let isReady = false;
  const started = new Promise((resolve, reject) => {
    ready = resolve;
    worker.addEventListener("error", (event) => {
      const error = event.error ?? new Error(event.message);
      if (isReady) emit("error", String(error.message ?? error));
      else reject(error);
    });
  });
  worker.addEventListener("message", (event) => {
    const message = event.data;
    switch (message.type) {
      case "ready":
        isReady = true;
        ready();
        break;
      case "lines": {
        const first = lines.applyBatch(message.records, message.text);
        emit("lines", first, lines.count - first);
        break;
      }
      case "caption":
        emit("caption", message.text);
        break;
      case "default":
        emit("default", message.value);
        break;
      case "progress":
        emit("progress", message.position, message.text);
        break;
      case "entry":
        entrySeen = message.text;
        emit("entry", message.text);
        break;
      case "idle":
        emit("idle", message.text);
        break;
      case "notice": {
        ++openNotices;
        let closed = false;
        const ack = () => {
          if (closed) return;
          closed = true;
          --openNotices;
          Atomics.store(control, Control.noticeClosed, 1);
          Atomics.notify(control, Control.noticeClosed);
        };
        if (handlers.has("notice")) emit("notice", message.text, ack);
        else ack();
        break;
      }
    }
  });
  worker.postMessage({
    type: "start",
    wasmModule,
    controlBuffer: control.buffer,
    poolMemory,
    decimal,
    group,
    budgetBytes: budget,
    initialBytes: textLineBytes(kInitialResultsLine),
  });
  await started;
  const toucher = new Worker(new URL("./pool_toucher.js", workerUrl), { type: "module" });
  toucher.postMessage({ poolMemory, controlBuffer: control.buffer, aheadPools: kPoolsAhead });

  return {
    lines,
    setControls(controls) {
      const withEntry = controls.entry !== entrySeen;
      entrySeen = controls.entry;
      withLock(control, () => writeControls(control, controls, withEntry));
    },
    click() {
      if (openNotices > 0) return;
      Atomics.add(control, Control.clicks, 1);
      worker.postMessage({ type: "click" });
    },
    on(name, handler) {
      handlers.set(name, handler);
    },
    terminate() {
      worker.terminate();
      toucher.terminate();
    },
  };
}
