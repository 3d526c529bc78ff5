// SPDX-License-Identifier: MIT
// The calculations of bench/output_digests.sh, clicked in the page's engine (a built site,
// under node): each one's lines, notices and outcome must give the digests that
// ravelind-cli's stdout, stderr and exit status have in bench/output_digests.expected.
//   node tests/wasm/output_digests.mjs build/web/site bench/output_digests.expected [CLI]
// With the path of a ravelind-cli, a difference shows the first line that differs.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { EngineSession, loadClient } from "./engine_session.mjs";

const [site, expectedFile, cli] = process.argv.slice(2);
const kCoins = ["1", "2", "5", "10", "20", "50", "100", "200"];

// "locale args..." as the script printed them ($* joins them with blanks); null for the calls
// that are not one calculation.
function parseCall(text) {
  const blank = text.indexOf(" ");
  const locale = text.slice(0, blank);
  const rest = text.slice(blank + 1);
  const controls = { ticks: Array(8).fill(true), order: 0, mode: 0 };
  const tokens = rest.split(" ");
  let i = 0;
  while (i < tokens.length) {
    const token = tokens[i];
    if (token === "--all") {
      controls.mode = 1;
      ++i;
    } else if (token === "--order") {
      if (tokens[i + 1] !== "large" && tokens[i + 1] !== "small") return null;
      controls.order = tokens[i + 1] === "small" ? 1 : 0;
      i += 2;
    } else if (token === "--coins") {
      const list = tokens[i + 1];
      const values = list === "" || list === "none" ? [] : list.split(",");
      if (!values.every((v) => kCoins.includes(v))) return null;
      controls.ticks = kCoins.map((coin) => values.includes(coin));
      i += 2;
    } else if (token === "--") {
      controls.entry = tokens.slice(i + 1).join(" ");
      break;
    } else if (token.startsWith("--") || token === "-h" || token === "") {
      return null;
    } else {
      if (i !== tokens.length - 1) return null;
      controls.entry = token;
      break;
    }
  }
  if (controls.entry === undefined) return null;
  return { locale, controls };
}

function showFirstDifference(call, lines) {
  const [locale, ...args] = call.split(" ");
  let output = "";
  try {
    output = execFileSync(cli, args, { env: { ...process.env, LC_ALL: locale }, maxBuffer: 1 << 30 }).toString();
  } catch (error) {
    output = error.stdout.toString();
  }
  const expected = output.split("\n").slice(0, -1);
  const at = expected.findIndex((line, i) => line !== lines[i]);
  const i = at < 0 ? expected.length : at;
  console.log(`  line ${i} of ${expected.length} (${lines.length} here):\n  cli:  ${expected[i]}\n  here: ${lines[i]}`);
}

const sha256 = (text) => createHash("sha256").update(text).digest("hex");
const rows = readFileSync(expectedFile, "utf8").trimEnd().split("\n");
const client = await loadClient(site);
const sessions = new Map();
let compared = 0;
let failed = 0;
for (const row of rows) {
  const [digests, call] = row.split(" | ");
  const [out, err, status] = digests.split(" ");
  const parsed = parseCall(call);
  if (!parsed || (status !== "0" && status !== "1")) continue;
  const locale = parsed.locale.replace(/\..*/, "").replace("_", "-");
  if (!sessions.has(locale)) sessions.set(locale, await EngineSession.open(client, site, { locale }));
  const session = sessions.get(locale);
  const first = session.engine.lines.count;
  const result = await session.click(parsed.controls);
  // The lines as ravelind-cli writes them, hashed as they are read from the store.
  const hash = createHash("sha256");
  for (let i = first; i < session.engine.lines.count; ++i) hash.update(session.engine.lines.text(i) + "\n");
  const got = [
    hash.digest("hex"),
    sha256(result.notices.map((n) => n + "\n").join("")),
    result.ran ? "0" : "1",
  ];
  ++compared;
  if (got.join(" ") !== [out, err, status].join(" ")) {
    ++failed;
    console.log(`DIFFERS: ${call}\n  expected ${out} ${err} ${status}\n  got      ${got.join(" ")}`);
    if (cli) showFirstDifference(call, result.lines);
  }
}
for (const session of sessions.values()) session.close();
console.log(`${compared} calculations compared, ${failed} differ`);
process.exit(failed === 0 && compared > 0 ? 0 : 1);
