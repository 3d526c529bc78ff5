#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What the browser page costs, in Debian's chromium (headless) against the Qt window.

  bench/web_page_bench.py [--site build/web/site] [--build build] [--repeat N] [MEASURE...]

MEASURE: load (first visit to the entry focused, cold profile each time, beside a page of
one entry), bytes (what the
page loads, compressed on the wire), one (one solution at weights up to a tonne: click to
the line drawn), all300 (300 g all solutions: click to the summary drawn, interleaved with
build/bench/ravelind-window-bench --all 300), stop (1000 g all solutions: stop click to
„Berechnen“). Default: all of them. Medians of --repeat runs (default 5).
"""
import argparse
import gzip
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import page_driver  # noqa: E402

# Clicks with the given controls and resolves with the milliseconds from the click to the
# row whose text matches `pattern` in the results, and to the frame after it (drawn).
TIME_CLICK = r"""
const [weight, mode, order, pattern, done] = arguments;
const $ = (id) => document.getElementById(id);
const entry = $("edtClientRightWeight");
entry.value = weight;
entry.dispatchEvent(new Event("input", { bubbles: true }));
$(`rgrClientRightAllSol${mode}`).click();
$(`rgrClientRightOrder${order}`).click();
const want = new RegExp(pattern);
const rows = $("memRows");
const first = ravelind.engine.lines.count;
const ends = ravelind.seen.ends;
let start = 0;
const found = () => [...rows.querySelectorAll(".row")].some(
  (row) => Number(row.getAttribute("aria-posinset")) > first && want.test(row.textContent));
const observer = new MutationObserver(() => {
  if (!found()) return;
  observer.disconnect();
  const inPage = performance.now() - start;
  requestAnimationFrame(() => {
    const drawn = performance.now() - start;
    (function idle() {
      if (ravelind.seen.ends > ends) return done([inPage, drawn]);
      setTimeout(idle, 5);
    })();
  });
});
observer.observe(rows, { childList: true, subtree: true, characterData: true });
start = performance.now();
$("btnBottomCalc").click();
"""

STOP = r"""
const done = arguments[arguments.length - 1];
const $ = (id) => document.getElementById(id);
const entry = $("edtClientRightWeight");
entry.value = "1000";
entry.dispatchEvent(new Event("input", { bubbles: true }));
$("rgrClientRightAllSol1").click();
const button = $("btnBottomCalc");
const ends = ravelind.seen.ends;
button.click();
setTimeout(() => {
  const start = performance.now();
  let stopped = 0;
  new MutationObserver(() => {
    if (!stopped && button.textContent === "Berechnen") stopped = performance.now() - start;
  }).observe(button, { childList: true, characterData: true, subtree: true });
  button.click();
  (function idle() {
    if (ravelind.seen.ends > ends && stopped) return done(stopped);
    setTimeout(idle, 5);
  })();
}, 700);
"""


def median_text(values, unit="ms"):
    return (f"median {statistics.median(values):.1f} {unit} "
            f"(min {min(values):.1f}, max {max(values):.1f}, n={len(values)})")


# The least a page can cost here: one entry, focused by a module script, from the same server.
FLOOR_PAGE = ('<!doctype html><html lang="de"><head><meta charset="utf-8"><title>-</title>'
              '<script type="module" src="floor.js"></script></head>'
              '<body><input id="edtClientRightWeight" value="50"></body></html>')
FLOOR_SCRIPT = ('const entry = document.getElementById("edtClientRightWeight");'
                'entry.focus(); entry.select(); const at = performance.now();'
                'globalThis.ravelind = { focusedAt: at, readyAt: at };'
                'document.documentElement.dataset.ready = "true";')


def measure_load(args):
    # A fresh browser each time, so that nothing is cached and no service worker installed.
    # "cold": the page is the browser's first; "warm": it first showed one of the site's
    # icons, so the process for the site runs already (as when a browser is in use). The floor
    # page, loaded the same way, shows what any page costs.
    floor = tempfile.mkdtemp(prefix="ravelind-floor-")
    shutil.copytree(os.path.join(args.site, "icons"), os.path.join(floor, "icons"))
    with open(os.path.join(floor, "index.html"), "w") as page:
        page.write(FLOOR_PAGE)
    with open(os.path.join(floor, "floor.js"), "w") as script:
        script.write(FLOOR_SCRIPT)
    times = {}
    try:
        for _ in range(args.repeat):
            for page, directory in (("page", args.site), ("floor page", floor)):
                for kind in ("cold", "warm"):
                    site = page_driver.Site(directory)
                    driver = page_driver.chromium()
                    try:
                        if kind == "warm":
                            driver.get(site.url + "icons/io.github.ravelind.Ravelind.svg")
                        page_driver.open_page(driver, site.url)
                        got = driver.execute_script(
                            "return [ravelind.focusedAt, ravelind.readyAt,"
                            " document.activeElement.id]")
                        assert got[2] == "edtClientRightWeight"
                        times.setdefault((page, kind, "entry focused"), []).append(got[0])
                        if page == "page":
                            times.setdefault((page, kind, "engine ready"), []).append(got[1])
                    finally:
                        page_driver.quit(driver)
                        site.close()
    finally:
        shutil.rmtree(floor, ignore_errors=True)
    for (page, kind, what), values in times.items():
        print(f"first load ({kind}) of the {page} to {what}: {median_text(values)}")


def measure_bytes(args):
    site = page_driver.Site(args.site)
    driver = page_driver.chromium()
    try:
        page_driver.open_page(driver, site.url)
        entries = driver.execute_script(
            "return [performance.getEntriesByType('navigation')[0].toJSON(),"
            " ...performance.getEntriesByType('resource').map((e) => e.toJSON())]"
            ".map((e) => [e.name, e.transferSize, e.encodedBodySize, e.decodedBodySize])")
    finally:
        page_driver.quit(driver)
        site.close()
    # Workers' scripts are not in the page's timeline; every file of the site counts.
    total_gzip = 0
    for base, _, names in os.walk(args.site):
        for name in names:
            with open(os.path.join(base, name), "rb") as source:
                total_gzip += len(gzip.compress(source.read(), 9))
    wire = sum(e[1] for e in entries)
    body = sum(e[2] for e in entries)
    print(f"page's own requests: {len(entries)}, {wire} B on the wire ({body} B bodies, "
          f"{sum(e[3] for e in entries)} B decoded)")
    for name, transfer, encoded, decoded in entries:
        print(f"  {name.split('/', 3)[-1] or '/'}: {encoded} B of {decoded} B")
    print(f"every file of the site gzip -9: {total_gzip} B = {total_gzip / 1024:.1f} KiB")


def with_page(args, body):
    site = page_driver.Site(args.site)
    driver = page_driver.chromium()
    try:
        page_driver.open_page(driver, site.url)
        return body(driver)
    finally:
        page_driver.quit(driver)
        site.close()


def measure_one(args):
    weights = ["16", "50", "999", "23,14", "12345,6", "500000", "999999,98", "1000000"]

    def body(driver):
        results = {}
        for order in (0, 1):
            for weight in weights:
                times = [driver.execute_async_script(TIME_CLICK, weight, 0, order,
                                                     r"Gramm$") for _ in range(args.repeat)]
                results[(weight, order)] = times
        return results

    results = with_page(args, body)
    worst = [0, 0]
    for (weight, order), times in results.items():
        for k in (0, 1):
            worst[k] = max(worst[k], statistics.median(t[k] for t in times))
        print(f"one solution, {weight} g, {['large', 'small'][order]} first: click to line "
              f"in the page {median_text([t[0] for t in times])}, to the frame after it "
              f"{median_text([t[1] for t in times])}")
    print(f"one solution: the slowest median {worst[0]:.1f} ms to the line in the page, "
          f"{worst[1]:.1f} ms to the frame after it")


def window_click_ms(args):
    bench = os.path.join(args.build, "bench", "ravelind-window-bench")
    output = subprocess.run([bench, "--all", "--repeat", "1", "300"],
                            env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                            capture_output=True, text=True, check=True).stdout
    match = re.search(r"window click\s+([0-9.]+) ms", output)
    if not match:
        raise RuntimeError(f"unexpected ravelind-window-bench output:\n{output}")
    return float(match.group(1))


def measure_all300(args):
    site = page_driver.Site(args.site)
    page, window = [], []
    try:
        for _ in range(args.repeat):
            driver = page_driver.chromium()
            try:
                page_driver.open_page(driver, site.url)
                page.append(driver.execute_async_script(
                    TIME_CLICK, "300", 1, 0, r"^4342020 genaue Lösungen gefunden$")[1])
            finally:
                page_driver.quit(driver)
            window.append(window_click_ms(args))
    finally:
        site.close()
    ratios = [p / w for p, w in zip(page, window)]
    print(f"300 g all, page click to summary drawn: {median_text(page)}")
    print(f"300 g all, Qt window click (ravelind-window-bench): {median_text(window)}")
    print(f"pair ratios page/window: {', '.join(f'{r:.2f}' for r in ratios)}; "
          f"median {statistics.median(ratios):.2f}")


def measure_stop(args):
    def body(driver):
        return [driver.execute_async_script(STOP) for _ in range(args.repeat)]

    times = with_page(args, body)
    print(f"stop click at 1000 g all to „Berechnen“: {median_text(times)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", default=os.path.join(ROOT, "build", "web", "site"))
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("measures", nargs="*",
                        default=["load", "bytes", "one", "all300", "stop"])
    args = parser.parse_args()
    for name in args.measures:
        globals()[f"measure_{name}"](args)
        sys.stdout.flush()


if __name__ == "__main__":
    main()
