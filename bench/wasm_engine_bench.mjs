// SPDX-License-Identifier: MIT
// The page's engine (WebAssembly in its worker, under node) against ravelind-cli, in one run,
// interleaved: 300 g, all solutions, from the click to the idle event on the page's thread
// (the lines counted into the store, none drawn) and `ravelind-cli --all 300 >/dev/null` as
// a whole process; the stop click's way back (1000 g, all solutions, stopped after 200 ms:
// the stop click to the caption "Berechnen" on the page's thread); the store's bytes a line;
// the module's size compressed.
//   node bench/wasm_engine_bench.mjs build/web/site build/cli/ravelind-cli [rounds]
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { brotliCompressSync, gzipSync, constants } from "node:zlib";
import { EngineSession, loadClient } from "../tests/wasm/engine_session.mjs";

const [site, cli, roundsText = "7"] = process.argv.slice(2);
const rounds = Number(roundsText);
const client = await loadClient(site);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function workerRun() {
  // A fresh page each time, clicked a moment after it has loaded, as a user would.
  const session = await EngineSession.open(client, site, { budgetBytes: 1 << 30 });
  await pause(100);
  const before = session.engine.lines.bytes;
  const start = performance.now();
  session.engine.setControls({ entry: "300", ticks: Array(8).fill(true), order: 0, mode: 1 });
  session.engine.click();
  await session.until((events) => events.some((e) => e.name === "idle"));
  const seconds = (performance.now() - start) / 1000;
  const lines = session.engine.lines.count - 1;
  const bytesPerLine = (session.engine.lines.bytes - before) / lines;
  session.close();
  return { seconds, lines, bytesPerLine };
}

function nativeRun() {
  const start = performance.now();
  const run = spawnSync("sh", ["-c", '"$0" --all 300 >/dev/null', cli], {
    env: { ...process.env, LC_ALL: "de_DE.UTF-8" },
  });
  if (run.status !== 0) throw new Error(`ravelind-cli: ${run.status}`);
  return (performance.now() - start) / 1000;
}

async function stopRun() {
  const session = await EngineSession.open(client, site, { budgetBytes: 1 << 30 });
  session.engine.setControls({ entry: "1000", ticks: Array(8).fill(true), order: 0, mode: 1 });
  session.engine.click();
  await pause(200);
  const stop = performance.now();
  const seen = session.events.length;
  session.engine.click();
  await session.until((events) =>
    events.slice(seen).some((e) => e.name === "caption" && e.args[0] === "Berechnen"),
  );
  const back = session.events.slice(seen).find((e) => e.name === "caption").at - stop;
  session.close();
  return back;
}

const worker = [];
const native = [];
const stops = [];
let bytesPerLine = 0;
for (let round = 0; round < rounds; ++round) {
  native.push(nativeRun());
  const run = await workerRun();
  if (run.lines !== 4342022) throw new Error(`${run.lines} lines`);
  worker.push(run.seconds);
  bytesPerLine = run.bytesPerLine;
  stops.push(await stopRun());
}

const wasm = readFileSync(`${site}/src/ravelind_engine.wasm`);
const glue = readFileSync(`${site}/src/ravelind_engine.mjs`);
const brotli = (bytes) =>
  brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const seconds = (values) => values.map((v) => v.toFixed(3)).join(" ");
console.log(`300 g, all solutions, ${rounds} rounds interleaved`);
console.log(`  worker (click to idle): median ${median(worker).toFixed(3)} s  [${seconds(worker)}]`);
console.log(`  ravelind-cli --all 300 >/dev/null: median ${median(native).toFixed(3)} s  [${seconds(native)}]`);
console.log(`  ratio of medians: ${(median(worker) / median(native)).toFixed(2)}`);
console.log(`  store: ${bytesPerLine.toFixed(2)} B a line`);
console.log(`stop click to caption (1000 g, all): median ${median(stops).toFixed(1)} ms, max ${Math.max(...stops).toFixed(1)} ms`);
console.log(
  `module: ravelind_engine.wasm ${wasm.length} B (gzip -9 ${gzipSync(wasm, { level: 9 }).length} B, brotli ${brotli(wasm)} B); ` +
    `ravelind_engine.mjs ${glue.length} B (gzip -9 ${gzipSync(glue, { level: 9 }).length} B)`,
);
