// SPDX-License-Identifier: MIT
// The page's engine as engine_client.js gives it (a built site, under node): the clicks'
// lines against ravelind-cli's, the stop click, notices that hold the worker, controls
// changed while a calculation runs, the memory budget and the compact store.
//   node tests/wasm/client_test.mjs build/web/site build/cli/ravelind-cli
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { EngineSession, loadClient } from "./engine_session.mjs";

const [site, cli] = process.argv.slice(2);
const client = await loadClient(site);
const kFullNotice = "Der Ergebnisbereich ist voll; die Berechnung wurde gestoppt.";
const kCoinValues = [1, 2, 5, 10, 20, 50, 100, 200];
const all = Array(8).fill(true);
const only = (...values) => kCoinValues.map((v) => values.includes(v));

// ravelind-cli's lines and notices for the same controls; its first `maxLines` lines only,
// when given.
function cliRun(locale, { entry, ticks = all, order = 0, mode = 0 }, maxLines = 0) {
  const coins = kCoinValues.filter((_, k) => ticks[k]).join(",") || "none";
  const args = ["--coins", coins, "--order", order ? "small" : "large"];
  if (mode) args.push("--all");
  const script = 'cli=$1; n=$2; shift 2; if [ "$n" = 0 ]; then exec "$cli" "$@"; fi; "$cli" "$@" | head -n "$n"';
  const run = spawnSync("sh", ["-c", script, "sh", cli, String(maxLines), ...args, "--", entry], {
    env: { ...process.env, LC_ALL: locale },
    maxBuffer: 1 << 28,
  });
  const lines = (text) => text.toString().split("\n").slice(0, -1);
  return { lines: lines(run.stdout), notices: lines(run.stderr) };
}

const tests = [];
const test = (name, run) => tests.push({ name, run });

test("separators of browser language tags, by Qt's locale data", async () => {
  const cases = [
    ["de-DE", ",", "."],
    ["de", ",", "."],
    ["en-US", ".", ","],
    ["de-CH", ".", "\u2019"],
    ["fr-FR", ",", "\u202F"],
    ["de-AT-u-nu-latn", ",", "\u00A0"],
    ["ar-EG", "\u066B", "\u066C"],
    ["x-unknown", ".", ","],
  ];
  for (const [tag, decimal, group] of cases)
    assert.deepEqual(client.separatorsFor(tag), { decimal, group }, tag);
});

test("clicks give ravelind-cli's lines and notices", async () => {
  // Counts of every width the store keeps (1, 2 and 4 bytes, mixed in one pass), widened
  // passes, both term orders, an English entry, an invalid one.
  const cases = [
    ["de_DE.UTF-8", { entry: "700", ticks: only(1, 2), mode: 1 }],
    ["de_DE.UTF-8", { entry: "700", ticks: only(1, 2), mode: 1, order: 1 }],
    ["de_DE.UTF-8", { entry: "150732,8", ticks: only(1) }],
    ["de_DE.UTF-8", { entry: "22,99" }],
    ["de_DE.UTF-8", { entry: "5", ticks: only(200), mode: 1 }],
    ["en_US.UTF-8", { entry: " 23.15 ", mode: 1, order: 1 }],
    ["en_US.UTF-8", { entry: "23,15" }],
  ];
  const sessions = {};
  for (const [locale, controls] of cases) {
    const tag = locale.slice(0, 5).replace("_", "-");
    sessions[tag] ??= await EngineSession.open(client, site, { locale: tag });
    const got = await sessions[tag].click(controls);
    const expected = cliRun(locale, controls);
    assert.deepEqual(got.lines, expected.lines, JSON.stringify(controls));
    assert.deepEqual(got.notices, expected.notices, JSON.stringify(controls));
  }
  // A copy's texts, built many lines at a time, are the lines one by one: across segments of
  // every width and of text, in both separators, empty ranges included.
  for (const { engine } of Object.values(sessions)) {
    const { count } = engine.lines;
    const every = Array.from({ length: count }, (_, i) => engine.lines.text(i));
    for (const [from, to] of [[0, count], [1, count - 1], [3, 3], [count - 1, count], [7, 4200]]) {
      const want = every.slice(from, Math.min(to, count)).join("\n");
      assert.equal(engine.lines.texts(from, Math.min(to, count)), want, `${from} to ${to}`);
    }
  }
  for (const session of Object.values(sessions)) session.close();
});

test("a second click stops 1000 g, all solutions, inside the search", async () => {
  const session = await EngineSession.open(client, site);
  const { engine } = session;
  engine.setControls({ entry: "1000", ticks: all, order: 0, mode: 1 });
  const first = engine.lines.count;
  engine.click();
  await session.until((events) => events.some((e) => e.name === "lines"));
  const stopAt = performance.now();
  engine.click();
  await session.until((events) => events.some((e) => e.name === "idle"));
  const caption = session.events.find((e) => e.name === "caption" && e.args[0] === "Berechnen");
  const lines = [];
  for (let i = first; i < engine.lines.count; ++i) lines.push(engine.lines.text(i));
  const solutions = lines.length - 3;
  assert.ok(solutions > 0);
  assert.deepEqual(lines.slice(-3), ["", `${solutions} genaue Lösungen gefunden`, ""]);
  // Every kept line is one of the pass's, in its order.
  assert.deepEqual(lines.slice(0, 5), cliRun("de_DE.UTF-8", { entry: "1000", mode: 1 }, 5).lines);
  console.log(`  (caption back ${(caption.at - stopAt).toFixed(1)} ms after the stop click)`);
  session.close();
});

test("a notice holds the worker until it is closed; clicks meanwhile are ignored", async () => {
  const session = await EngineSession.open(client, site);
  let closeNotice;
  session.onNotice = (text, ack) => {
    closeNotice = ack;
  };
  const done = session.click({ entry: "23,15", mode: 0 });
  await session.until((events) => events.some((e) => e.name === "notice"));
  session.engine.click(); // the window's modal box takes this click
  await new Promise((resolve) => setTimeout(resolve, 150));
  assert.deepEqual(
    session.events.map((e) => e.name),
    ["progress", "default", "notice"],
  );
  closeNotice();
  closeNotice(); // a second close changes nothing
  const result = await done;
  assert.equal(session.events.find((e) => e.name === "entry").args[0], "23,14");
  assert.deepEqual(result.lines, cliRun("de_DE.UTF-8", { entry: "23,15" }).lines);
  await new Promise((resolve) => setTimeout(resolve, 100));
  assert.ok(!session.events.some((e) => e.name === "caption" && e.at > session.events.at(-1).at));
  session.close();
});

test("one solution chosen while all are written ends the pass at once", async () => {
  const session = await EngineSession.open(client, site);
  const { engine } = session;
  const first = engine.lines.count;
  engine.setControls({ entry: "300", ticks: all, order: 0, mode: 1 });
  engine.click();
  await session.until((events) => events.some((e) => e.name === "lines"));
  engine.setControls({ entry: "300", ticks: all, order: 0, mode: 0 });
  await session.until((events) => events.some((e) => e.name === "idle"));
  const count = engine.lines.count - first;
  assert.ok(count < 4342020, `${count} lines`);
  assert.equal(engine.lines.text(engine.lines.count - 2), `${count - 2} genaue Lösungen gefunden`);
  session.close();
});

test("the memory budget stops the run with the window's notice, every line kept", async () => {
  const budgetBytes = 3 << 20;
  const session = await EngineSession.open(client, site, { budgetBytes });
  const expected = cliRun("de_DE.UTF-8", { entry: "300", mode: 1 }, 500000).lines;
  for (let click = 0; click < 2; ++click) {
    const result = await session.click({ entry: "300", mode: 1 });
    assert.deepEqual(result.notices, [kFullNotice]);
    const solutions = result.lines.length - 3;
    assert.ok(solutions < expected.length);
    assert.deepEqual(result.lines.slice(0, solutions), expected.slice(0, solutions));
    assert.deepEqual(result.lines.slice(-3), ["", `${solutions} genaue Lösungen gefunden`, ""]);
    // The store is full: a further calculation stops at its first line.
    if (click === 1) assert.equal(solutions, 1);
  }
  assert.ok(session.engine.lines.bytes <= budgetBytes + (1 << 20) + 4096, `${session.engine.lines.bytes} B`);
  session.close();
});

test("300 g, all solutions: 4342020 lines at about 8 bytes each", async () => {
  const session = await EngineSession.open(client, site);
  const before = session.engine.lines.bytes;
  const result = await session.click({ entry: "300", mode: 1 });
  assert.equal(result.lines.length, 4342020 + 2);
  assert.equal(result.lines.at(-2), "4342020 genaue Lösungen gefunden");
  const perLine = (session.engine.lines.bytes - before) / result.lines.length;
  assert.ok(perLine <= 9, `${perLine} B a line`);
  console.log(`  (${perLine.toFixed(2)} B a line)`);
  session.close();
});

let failed = 0;
for (const { name, run } of tests) {
  try {
    await run();
    console.log(`ok   ${name}`);
  } catch (error) {
    ++failed;
    console.log(`FAIL ${name}\n${error.stack}`);
  }
}
console.log(`${tests.length - failed} of ${tests.length} passed`);
process.exit(failed === 0 ? 0 : 1);
