// SPDX-License-Identifier: MIT
// The page as the window: binds the controls to the engine in its worker. Everything the
// window's handlers do happens in the engine; the page only passes on the controls' state
// and the button's clicks, and shows what the engine reports.
import { ResultsView } from "./results_view.js";

const kWeightMaxLength = 10;
const kMiB = 1024 * 1024;

const $ = (id) => document.getElementById(id);
const entry = $("edtClientRightWeight");
const coinBoxes = Array.from({ length: 8 }, (_, k) => $(`ckgClientRightCoins${k}`));
const orderItems = [$("rgrClientRightOrder0"), $("rgrClientRightOrder1")];
const calculationItems = [$("rgrClientRightAllSol0"), $("rgrClientRightAllSol1")];
const button = $("btnBottomCalc");
const progress = $("prbClientClientTop1");
const progressFill = $("prbFill");
const progressText = $("prbText");
const live = $("liveSummary");
const noticeBox = $("notice");
const noticeText = $("noticeText");

// FormCreate: the boxes are stored unticked and ticked when the window is made.
for (const box of coinBoxes) box.checked = true;
// Typing replaces the start value, as when tabbing into the field.
entry.focus();
entry.select();
const focusedAt = performance.now();

// The memory the kept lines may take: well below what a tab may use, less on small devices.
// `?budget=BYTES` sets it (for tests).
function memoryBudget() {
  const asked = Number(new URLSearchParams(location.search).get("budget"));
  if (Number.isFinite(asked) && asked > 0) return asked;
  const deviceGiB = navigator.deviceMemory || 4;
  return Math.min(1024 * kMiB, Math.max(192 * kMiB, (deviceGiB * 1024 * kMiB) / 8));
}

// From the browser's first language, as the window takes them from the system's locale.
function separators(client) {
  return client.separatorsFor(navigator.languages?.[0] || navigator.language || "de-DE");
}

// Notices are modal, one at a time; the engine waits for each until OK closes it.
const notices = [];
function showNextNotice() {
  if (noticeBox.open || notices.length === 0) return;
  const { text } = notices[0];
  noticeText.textContent = text;
  noticeBox.showModal();
  $("noticeOk").focus();
}
function notice(text, ack = () => {}) {
  notices.push({ text, ack, focus: document.activeElement });
  showNextNotice();
}
$("noticeOk").addEventListener("click", () => noticeBox.close());
noticeBox.addEventListener("close", () => {
  const { ack, focus } = notices.shift();
  if (notices.length === 0 && focus && focus !== document.body) focus.focus();
  ack();
  showNextNotice();
});

// The engine's module is loaded only now, so that the entry has the focus while it compiles.
// Without it the page cannot calculate; it says why instead of doing nothing.
async function startEngine() {
  if (!globalThis.crossOriginIsolated) throw new Error("not isolated");
  const client = await import("./engine_client.js");
  return client.createEngine({
    workerUrl: new URL("./worker.js", import.meta.url),
    ...separators(client),
    budgetBytes: memoryBudget(),
  });
}
let engine;
try {
  engine = await startEngine();
} catch (error) {
  button.disabled = true;
  notice(
    globalThis.crossOriginIsolated
      ? `Die Rechenfunktion konnte nicht geladen werden (${error?.message ?? error}).`
      : "Die Rechenfunktion braucht einen Server, der die Seite abgeschirmt ausliefert " +
          "(Cross-Origin-Opener-Policy: same-origin, Cross-Origin-Embedder-Policy: " +
          "require-corp); dieser tut es nicht. Es kann nicht gerechnet werden.",
  );
  throw error;
}

const view = new ResultsView($("memClientClient"), engine.lines, (text) => notice(text));

function controls() {
  return {
    entry: entry.value,
    ticks: coinBoxes.map((box) => box.checked),
    order: orderItems[1].checked ? 1 : 0,
    mode: calculationItems[1].checked ? 1 : 0,
  };
}
const sendControls = () => engine.setControls(controls());
sendControls();
for (const control of [entry, ...coinBoxes, ...orderItems, ...calculationItems]) {
  control.addEventListener("input", sendControls);
  control.addEventListener("change", sendControls);
}
// Once the user shortens a long written-back text, the typing limit closes in behind it.
entry.addEventListener("input", () => {
  entry.maxLength = Math.max(kWeightMaxLength, entry.value.length);
});

let isDefault = true;
// How often the button became the default again, a calculation started and one ended: a
// click is over when the button is the default again and, had it started, ended.
const seen = { defaults: 0, starts: 0, ends: 0 };
button.addEventListener("click", () => engine.click());
// Enter clicks the button from the controls and the button itself while it is the default.
for (const control of [entry, ...coinBoxes, ...orderItems, ...calculationItems, button]) {
  control.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey)
      return;
    event.preventDefault();
    if (isDefault) engine.click();
  });
}

engine.on("notice", (text, ack) => notice(text, ack));
engine.on("entry", (text) => {
  // A written-back weight may be longer than typing allows; cut, the passes would search
  // another weight.
  entry.maxLength = Math.max(kWeightMaxLength, text.length);
  entry.value = text;
});
engine.on("caption", (text) => {
  if (text !== button.textContent && text !== "Berechnen") ++seen.starts;
  button.textContent = text;
});
engine.on("default", (value) => {
  if (value && !isDefault) ++seen.defaults;
  isDefault = value;
  button.classList.toggle("default", value);
});
engine.on("progress", (position, barText) => {
  progressFill.style.width = `${position / 10}%`;
  progress.setAttribute("aria-valuenow", String(position));
  if (barText) progress.setAttribute("aria-valuetext", barText);
  else progress.removeAttribute("aria-valuetext");
  progressText.textContent = barText || "";
});
engine.on("lines", () => view.appended());
let announcement = 0;
engine.on("idle", (summaryLine) => {
  ++seen.ends;
  view.appended();
  view.draw();
  // Once per calculation; cleared first so that the same summary twice is read twice.
  live.textContent = "";
  clearTimeout(announcement);
  announcement = setTimeout(() => {
    live.textContent = summaryLine;
  }, 100);
});

// The worker is gone (its memory ran out): what was written stays readable, nothing more can
// be calculated in this page.
engine.on("error", (message) => {
  button.disabled = true;
  button.textContent = "Berechnen";
  progressFill.style.width = "0%";
  progressText.textContent = "";
  view.appended();
  notice(
    `Die Rechenfunktion ist ausgefallen (${message}). Die Ergebnisse bleiben lesbar; ` +
      "zum Weiterrechnen laden Sie die Seite neu.",
  );
});

// For the console and the tests: the engine and the view of this page.
globalThis.ravelind = { engine, view, seen, focusedAt, readyAt: performance.now() };
document.documentElement.dataset.ready = "true";

if ("serviceWorker" in navigator && location.protocol !== "file:") {
  navigator.serviceWorker.register("sw.js").catch(() => {});
}
