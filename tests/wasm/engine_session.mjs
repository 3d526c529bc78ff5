// SPDX-License-Identifier: MIT
// Drives the page's engine (engine_client.js of a built site) under node as the page does:
// one click at a time, with its lines, notices and events.
import "./node_browser.mjs";
import { cpSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

// The site's scripts are ES modules named .js, as browsers take them; node before 20.19 reads
// them so only inside a package that says so. They run from a copy that does.
const copies = new Map();
function moduleCopy(site) {
  if (!copies.has(site)) {
    const copy = mkdtempSync(join(tmpdir(), "ravelind-site-"));
    cpSync(join(site, "src"), join(copy, "src"), { recursive: true });
    writeFileSync(join(copy, "src", "package.json"), '{ "type": "module" }\n');
    process.on("exit", () => rmSync(copy, { recursive: true, force: true }));
    copies.set(site, copy);
  }
  return copies.get(site);
}

export async function loadClient(site) {
  return import(pathToFileURL(`${moduleCopy(site)}/src/engine_client.js`).href);
}

export class EngineSession {
  static async open(client, site, { locale = "de-DE", budgetBytes } = {}) {
    const engine = await client.createEngine({
      workerUrl: pathToFileURL(`${moduleCopy(site)}/src/worker.js`),
      ...client.separatorsFor(locale),
      budgetBytes,
    });
    return new EngineSession(engine);
  }

  constructor(engine) {
    this.engine = engine;
    this.events = [];
    this.waiters = [];
    this.onNotice = (text, ack) => ack();
    for (const name of ["entry", "caption", "default", "progress", "lines", "idle"])
      engine.on(name, (...args) => this.record(name, args));
    engine.on("notice", (text, ack) => {
      this.record("notice", [text]);
      this.onNotice(text, ack);
    });
  }

  record(name, args) {
    this.events.push({ name, args, at: performance.now() });
    for (const waiter of [...this.waiters]) waiter();
  }

  // Resolves once `test(events)` holds.
  until(test) {
    return new Promise((resolve) => {
      const check = () => {
        if (!test(this.events)) return;
        this.waiters = this.waiters.filter((w) => w !== check);
        resolve();
      };
      this.waiters.push(check);
      check();
    });
  }

  // One click of the calculate button with `controls`, to its end: the calculation's idle,
  // or the button's return to the default when the entry was invalid. Returns the lines it
  // appended, its notices and whether it ran a calculation.
  async click(controls) {
    this.events = [];
    const first = this.engine.lines.count;
    this.engine.setControls({ ticks: Array(8).fill(true), order: 0, mode: 0, ...controls });
    this.engine.click();
    let started = false;
    await this.until((events) => {
      for (const { name, args } of events) {
        if (name === "caption" && args[0] === "Berechnung stoppen") started = true;
        if (name === "idle") return true;
        if (name === "default" && args[0] && !started) return true;
      }
      return false;
    });
    const lines = [];
    for (let i = first; i < this.engine.lines.count; ++i) lines.push(this.engine.lines.text(i));
    const notices = this.events.filter((e) => e.name === "notice").map((e) => e.args[0]);
    return { lines, notices, ran: started };
  }

  close() {
    this.engine.terminate();
  }
}
