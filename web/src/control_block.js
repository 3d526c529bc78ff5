// SPDX-License-Identifier: MIT
// The control block the page and the engine's worker share: a SharedArrayBuffer that the
// worker reads while a calculation runs, when no message can reach it. Int32 slots:
export const Control = {
  clicks: 0, // clicks of the calculate button the page has queued
  clicksTaken: 1, // of those, the ones the worker has run
  noticeClosed: 2, // 1 once the page has closed the notice the worker waits on
  lock: 3, // held while the controls below are written or read
  version: 4, // grows with every change of the controls
  ticks: 5, // bit k: coin k ticked (1 Cent is bit 0)
  order: 6, // the order index
  mode: 7, // the calculation index
  entryLength: 8, // UTF-16 code units of the entry's text
  poolsUsed: 9, // the line store's pools the engine has taken (see pool_toucher.js)
};
// The entry's text as UTF-16 code units, from byte kEntryOffset on.
const kEntryOffset = 64;
export const kEntryCapacity = 4000;
export const kControlBytes = kEntryOffset + 2 * kEntryCapacity;

export function createControlBlock() {
  return new Int32Array(new SharedArrayBuffer(kControlBytes));
}

// Both sides hold the lock only for a few reads or writes; the page's thread may not wait, so
// it spins.
export function withLock(control, use) {
  while (Atomics.compareExchange(control, Control.lock, 0, 1) !== 0);
  try {
    return use();
  } finally {
    Atomics.store(control, Control.lock, 0);
  }
}

function entryUnits(control) {
  return new Uint16Array(control.buffer, kEntryOffset, kEntryCapacity);
}

export function readEntry(control) {
  const units = entryUnits(control);
  const length = Math.min(control[Control.entryLength], kEntryCapacity);
  let text = "";
  for (let i = 0; i < length; i += 1024)
    text += String.fromCharCode(...units.subarray(i, Math.min(length, i + 1024)));
  return text;
}

// Under the lock. A text longer than the block holds is cut (a typed entry is at most ten
// characters; a written-back one at most about twenty).
export function writeEntry(control, text) {
  const units = entryUnits(control);
  const length = Math.min(text.length, kEntryCapacity);
  for (let i = 0; i < length; ++i) units[i] = text.charCodeAt(i);
  control[Control.entryLength] = length;
  Atomics.add(control, Control.version, 1);
}

// Under the lock.
export function writeControls(control, { entry, ticks, order, mode }, withEntry) {
  if (withEntry) writeEntry(control, entry);
  let bits = 0;
  ticks.forEach((ticked, k) => {
    if (ticked) bits |= 1 << k;
  });
  control[Control.ticks] = bits;
  control[Control.order] = order;
  control[Control.mode] = mode;
  Atomics.add(control, Control.version, 1);
}
