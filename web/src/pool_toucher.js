// SPDX-License-Identifier: MIT
// A worker of the line store's own (line_store.js): it keeps the pools ahead of the engine's
// use written once, so that neither the engine's worker nor the page's thread pays the page
// faults of fresh memory (on some machines more than the search spends on the lines in them).
// It waits on the control block for the engine's next pool, then grows the pools' memory to
// hold `aheadPools` more and touches every 4 KiB of them.
import { Control } from "./control_block.js";
import { kPoolBytes } from "./line_store.js";

addEventListener("message", ({ data: { poolMemory, controlBuffer, aheadPools } }) => {
  const control = new Int32Array(controlBuffer);
  let touched = 0;
  for (;;) {
    const used = Atomics.load(control, Control.poolsUsed);
    const want = (used + aheadPools) * kPoolBytes;
    if (poolMemory.buffer.byteLength < want) {
      try {
        poolMemory.grow((want - poolMemory.buffer.byteLength) / 65536);
      } catch {
        // at the memory's maximum: the engine finds the limit when it asks for the pool
      }
    }
    const words = new Int32Array(poolMemory.buffer);
    const end = Math.min(want, words.byteLength);
    // An atomic add of 0 writes the page without changing what the engine may be writing.
    for (; touched < end; touched += 4096) Atomics.add(words, touched >> 2, 0);
    Atomics.wait(control, Control.poolsUsed, used);
  }
});
