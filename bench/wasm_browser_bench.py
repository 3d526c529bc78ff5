#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The page's engine in Debian's chromium (headless) against ravelind-cli, interleaved.

  bench/wasm_browser_bench.py [--site build/web/site] [--cli build/cli/ravelind-cli] [--repeat N]

Per round: `ravelind-cli --all 300 >/dev/null` as a whole process, then a fresh page, and in
it two clicks of 300 g, all solutions, through the page's engine (ravelind.engine, as the
page's button clicks it): the click to the idle event on the page's thread. The lines are
counted into the store; the page draws only the rows on screen. Medians of N rounds.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import page_driver  # noqa: E402

CLICK = r"""
const [weight, done] = arguments;
const engine = ravelind.engine;
const ends = ravelind.seen.ends;
engine.setControls({ entry: weight, ticks: Array(8).fill(true), order: 0, mode: 1 });
const start = performance.now();
engine.click();
(function idle() {
  if (ravelind.seen.ends > ends) return done(performance.now() - start);
  setTimeout(idle, 1);
})();
"""


def cli_ms(cli):
    start = time.perf_counter()
    subprocess.run([cli, "--all", "300"], stdout=subprocess.DEVNULL, check=True,
                   env=dict(os.environ, LC_ALL="de_DE.UTF-8"))
    return (time.perf_counter() - start) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", default=os.path.join(ROOT, "build", "web", "site"))
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "cli", "ravelind-cli"))
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    site = page_driver.Site(args.site)
    native, first, second = [], [], []
    try:
        for _ in range(args.repeat):
            native.append(cli_ms(args.cli))
            driver = page_driver.chromium()
            try:
                page_driver.open_page(driver, site.url)
                time.sleep(0.5)  # a user clicks a moment after the page is there
                first.append(driver.execute_async_script(CLICK, "300"))
                second.append(driver.execute_async_script(CLICK, "300"))
            finally:
                page_driver.quit(driver)
    finally:
        site.close()

    def text(values):
        return f"median {statistics.median(values):.0f} ms [{' '.join(f'{v:.0f}' for v in values)}]"

    print(f"ravelind-cli --all 300 >/dev/null: {text(native)}")
    print(f"chromium, first click of a fresh page: {text(first)}; "
          f"ratio {statistics.median(first) / statistics.median(native):.2f}")
    print(f"chromium, second click: {text(second)}; "
          f"ratio {statistics.median(second) / statistics.median(native):.2f}")


if __name__ == "__main__":
    main()
