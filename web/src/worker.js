// SPDX-License-Identifier: MIT
// The engine's thread: the window's calculate button, its passes and their pumps run here,
// in the WebAssembly module's host (web/engine/web_host.h). The page reaches a running
// calculation only through the control block, a SharedArrayBuffer (see engine_client.js for
// its layout): the host's pump reads queued clicks and the controls from it, and a notice
// waits on it with Atomics.wait until the page's OK. Everything the engine shows comes back
// to the page as messages, in order.
import createRavelindModule from "./ravelind_engine.mjs";
import { Control, readEntry, writeEntry, withLock } from "./control_block.js";
import { kPoolBytes } from "./line_store.js";

let control = null; // Int32Array over the control block
let poolMemory = null; // the line store's pools, shared with the page (line_store.js)
let module = null;
const decoder = new TextDecoder();

function utf8(pointer, size) {
  // The module's memory is not shared; TextDecoder reads it directly.
  return decoder.decode(module.HEAPU8.subarray(pointer, pointer + size));
}

const host = {
  takeClick() {
    if (Atomics.load(control, Control.clicks) === Atomics.load(control, Control.clicksTaken))
      return 0;
    Atomics.add(control, Control.clicksTaken, 1);
    return 1;
  },
  controlsVersion() {
    return Atomics.load(control, Control.version);
  },
  readControls(out, entryPointer, room) {
    let entry = "";
    withLock(control, () => {
      module.HEAP32[out >> 2] = control[Control.ticks];
      module.HEAP32[(out >> 2) + 1] = control[Control.order];
      module.HEAP32[(out >> 2) + 2] = control[Control.mode];
      entry = readEntry(control);
    });
    const size = module.lengthBytesUTF8(entry);
    if (size < room) module.stringToUTF8(entry, entryPointer, room);
    return size < room ? size : size + 1;
  },
  writeEntry(pointer, size) {
    const text = utf8(pointer, size);
    withLock(control, () => writeEntry(control, text));
  },
  grantPool(pool) {
    const have = () => Math.floor(poolMemory.buffer.byteLength / kPoolBytes);
    if (have() < pool + 2) {
      try {
        poolMemory.grow(((pool + 2 - have()) * kPoolBytes) / 65536);
      } catch {
        // at the memory's maximum, or the browser has none to give
      }
    }
    const granted = have() >= pool + 2 ? 2 : have() >= pool + 1 ? 1 : 0;
    if (granted > 0) {
      Atomics.store(control, Control.poolsUsed, pool + 1);
      Atomics.notify(control, Control.poolsUsed);
    }
    return granted;
  },
  // The counts go straight into their pools, which the page reads; the message says where.
  postLines(segments, segmentCount, counts, countBytes, text, textBytes, storeBytes) {
    const records = module.HEAP32.slice(segments >> 2, (segments >> 2) + segmentCount * 7);
    const pools = new Uint8Array(poolMemory.buffer);
    let byte = counts;
    for (let r = 0; r < records.length; r += 7) {
      if (records[r] !== 1) continue;
      const width = records[r + 2];
      const size = records[r + 1] * 8 * width;
      pools.set(module.HEAPU8.subarray(byte, byte + size), records[r + 5] * kPoolBytes + records[r + 6] * 8 * width);
      byte += size;
    }
    postMessage({ type: "lines", records, text: utf8(text, textBytes), storeBytes }, [
      records.buffer,
    ]);
  },
  post(kind, text, size, value) {
    const string = size > 0 ? utf8(text, size) : "";
    switch (kind) {
      case 0:
        postMessage({ type: "caption", text: string });
        break;
      case 1:
        postMessage({ type: "default", value: value !== 0 });
        break;
      case 2:
        postMessage({ type: "progress", position: value, text: string });
        break;
      case 3:
        postMessage({ type: "idle", text: string });
        break;
      case 4:
        postMessage({ type: "entry", text: string });
        break;
    }
  },
  notice(text, size) {
    Atomics.store(control, Control.noticeClosed, 0);
    postMessage({ type: "notice", text: utf8(text, size) });
    while (Atomics.load(control, Control.noticeClosed) === 0)
      Atomics.wait(control, Control.noticeClosed, 0);
  },
};

async function start(message) {
  const { wasmModule, controlBuffer, decimal, group, budgetBytes, initialBytes } = message;
  control = new Int32Array(controlBuffer);
  poolMemory = message.poolMemory;
  module = await createRavelindModule({
    ravelindHost: host,
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => done(instance));
      return {};
    },
  });
  const withString = (text, use) => {
    const size = module.lengthBytesUTF8(text) + 1;
    const pointer = module._malloc(size);
    module.stringToUTF8(text, pointer, size);
    use(pointer);
    module._free(pointer);
  };
  withString(decimal, (d) =>
    withString(group, (g) => module._ravelind_worker_start(d, g, budgetBytes + 0, initialBytes)),
  );
  postMessage({ type: "ready" });
  withString("150", (entry) => module._ravelind_worker_warm_up(entry));
}

let started = null;
addEventListener("message", async (event) => {
  const message = event.data;
  if (message.type === "start") {
    started = start(message);
    return;
  }
  await started;
  // A click is queued in the control block before this message is sent; a pump may have
  // taken it already, and then there is nothing left to run.
  if (message.type === "click") module._ravelind_worker_clicks();
});
