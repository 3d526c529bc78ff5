#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The browser page in Debian's chromium (headless), against ravelind-cli as the oracle.

  page_test.py --site build/web/site --cli build/cli/ravelind-cli --artifacts DIR [Class...]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_driver  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

ARGS = None
INITIAL_LINE = "Hier stehen nach der Berechnung die Ergebnisse ..."
FULL_NOTICE = "Der Ergebnisbereich ist voll; die Berechnung wurde gestoppt."
COPY_NOTICE = "Die Auswahl ist zu groß für die Zwischenablage; es wurde nichts kopiert."
CENTS = [1, 2, 5, 10, 20, 50, 100, 200]
LOCALES = {"de-DE": "de_DE.UTF-8", "en-US": "en_US.UTF-8"}

# Sets the controls as a user would (the events the page listens to), clicks the button and
# waits for the click to end, pressing OK on every notice; returns the lines the click
# appended and the notices' texts.
CLICK = r"""
const [controls, done] = [arguments[0], arguments[arguments.length - 1]];
const $ = (id) => document.getElementById(id);
const entry = $("edtClientRightWeight");
if (controls.entry !== null) {
  entry.value = controls.entry;
  entry.dispatchEvent(new Event("input", { bubbles: true }));
}
controls.ticks.forEach((tick, k) => {
  const box = $(`ckgClientRightCoins${k}`);
  if (box.checked !== tick) box.click();
});
$(`rgrClientRightOrder${controls.order}`).click();
$(`rgrClientRightAllSol${controls.mode}`).click();
const { engine, seen } = ravelind;
const first = engine.lines.count;
const before = { ...seen };
const notices = [];
$("btnBottomCalc").click();
(function wait() {
  const dialog = $("notice");
  if (dialog.open) {
    notices.push($("noticeText").textContent);
    $("noticeOk").click();
  } else if (seen.defaults > before.defaults &&
             (seen.starts === before.starts || seen.ends > before.ends)) {
    const lines = [];
    for (let i = first; i < engine.lines.count; ++i) lines.push(engine.lines.text(i));
    return done({ lines, notices, first, entry: entry.value });
  }
  setTimeout(wait, 5);
})();
"""

WAIT_IDLE = r"""
const [before, done] = [arguments[0], arguments[arguments.length - 1]];
const notices = [];
(function wait() {
  const dialog = document.getElementById("notice");
  if (dialog.open) {
    notices.push(document.getElementById("noticeText").textContent);
    document.getElementById("noticeOk").click();
  } else if (ravelind.seen.ends > before) {
    return done({ notices, count: ravelind.engine.lines.count });
  }
  setTimeout(wait, 5);
})();
"""


def cli(weight, ticks, order, mode, locale, head=None):
    coins = ",".join(str(c) for c, t in zip(CENTS, ticks) if t) or "none"
    command = [ARGS.cli, "--coins", coins, "--order", ["large", "small"][order]]
    if mode:
        command.append("--all")
    command += ["--", weight]
    env = dict(os.environ, LC_ALL=LOCALES[locale], LANG=LOCALES[locale])
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
    lines = result.stdout.split("\n")
    assert lines[-1] == "", "ravelind-cli's output ends with a line break"
    notices = [line.removeprefix("ravelind-cli: ") for line in result.stderr.splitlines()]
    return lines[:-1], notices


def controls(entry, ticks=(True,) * 8, order=0, mode=0):
    return {"entry": entry, "ticks": list(ticks), "order": order, "mode": mode}


def only(*cents):
    return tuple(c in cents for c in CENTS)


class PageCase(unittest.TestCase):
    language = "de-DE"
    width, height, mobile = 1280, 800, False
    query = ""
    server_options = ()
    wait_for_engine = True

    @classmethod
    def site_directory(cls):
        return ARGS.site

    @classmethod
    def setUpClass(cls):
        cls.site = page_driver.Site(cls.site_directory(), cls.server_options)
        cls.driver = page_driver.chromium(cls.language, cls.width, cls.height, cls.mobile)
        page_driver.open_page(cls.driver, cls.site.url + cls.query,
                              20 if cls.wait_for_engine else 0)

    @classmethod
    def tearDownClass(cls):
        try:
            page_driver.quit(cls.driver)
        finally:
            cls.site.close()

    def click(self, entry, ticks=(True,) * 8, order=0, mode=0):
        return self.driver.execute_async_script(CLICK, controls(entry, ticks, order, mode))

    def set_all_solutions(self, weight):
        """Types `weight` into the entry and picks all solutions, as a user would."""
        self.js('const entry = document.getElementById("edtClientRightWeight");'
                'entry.value = arguments[0]; entry.dispatchEvent(new Event("input"));'
                'document.getElementById("rgrClientRightAllSol1").click();', weight)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def line(self, i):
        return self.js("return ravelind.engine.lines.text(arguments[0])", i)

    def line_count(self):
        return self.js("return ravelind.engine.lines.count")

    def shown_rows(self):
        return self.js('return [...document.querySelectorAll("#memRows .row")]'
                       '.map((row) => row.textContent)')


# The table of clicks: weight as typed in a German browser, ticks, order, mode.
CLICKS = [
    ("50", only(*CENTS), 0, 0),
    ("16", only(*CENTS), 0, 1),
    ("16", only(*CENTS), 1, 1),
    ("23,15", only(*CENTS), 0, 0),  # lowered to an even hundredth, with a notice
    ("22,99", only(*CENTS), 0, 0),  # found only once the tolerance widens
    ("5", only(200), 0, 1),  # four empty passes
    ("50", only(), 0, 1),  # no coin ticked
    ("30,5", only(1, 2, 5), 1, 1),
    ("abc", only(*CENTS), 0, 0),  # invalid
    ("", only(*CENTS), 0, 0),
    ("-5", only(*CENTS), 0, 1),
    ("0", only(*CENTS), 0, 1),
    ("100,555", only(*CENTS), 1, 0),  # rounded
    ("2000000", only(*CENTS), 0, 0),  # capped at a tonne
    ("1e3", only(10, 200), 1, 0),
    ("7,5", only(1, 2, 5, 10), 0, 1),
]


class LinesGerman(PageCase):
    language = "de-DE"

    def test_lines_and_notices_equal_the_command_line(self):
        decimal = "," if self.language == "de-DE" else "."
        for weight, ticks, order, mode in CLICKS:
            typed = weight.replace(",", decimal)
            with self.subTest(weight=typed, ticks=ticks, order=order, mode=mode):
                page = self.click(typed, ticks, order, mode)
                lines, notices = cli(typed, ticks, order, mode, self.language)
                self.assertEqual(page["notices"], notices)
                self.assertEqual(page["lines"], lines)

    def test_entry_is_written_back_normalized(self):
        page = self.click("23,15" if self.language == "de-DE" else "23.15")
        self.assertEqual(page["entry"], "23,14" if self.language == "de-DE" else "23.14")


class LinesEnglish(LinesGerman):
    language = "en-US"


class StartAndAccessibility(PageCase):
    def test_start_state(self):
        page_driver.open_page(self.driver, self.site.url)
        state = self.js("""const $ = (id) => document.getElementById(id);
          return { focus: document.activeElement.id,
                   selected: [$("edtClientRightWeight").selectionStart,
                              $("edtClientRightWeight").selectionEnd],
                   entry: $("edtClientRightWeight").value,
                   ticks: [...Array(8).keys()].map((k) => $(`ckgClientRightCoins${k}`).checked),
                   order: $("rgrClientRightOrder0").checked,
                   mode: $("rgrClientRightAllSol0").checked,
                   caption: $("btnBottomCalc").textContent,
                   progress: $("prbClientClientTop1").getAttribute("aria-valuenow"),
                   title: document.title,
                   link: [$("lblTolvane").textContent, $("lblTolvane").href],
                   rows: [...document.querySelectorAll("#memRows .row")].map((r) => r.textContent) };""")
        self.assertEqual(state["focus"], "edtClientRightWeight")
        self.assertEqual(state["selected"], [0, 2])
        self.assertEqual(state["entry"], "50")
        self.assertEqual(state["ticks"], [True] * 8)
        self.assertTrue(state["order"] and state["mode"])
        self.assertEqual(state["caption"], "Berechnen")
        self.assertEqual(state["progress"], "0")
        self.assertEqual(state["title"], "Ravelind")
        self.assertEqual(state["link"][0], "Ravelind")
        self.assertEqual(state["rows"], [INITIAL_LINE])

    def test_tab_order_is_the_windows(self):
        self.js('document.getElementById("rgrClientRightAllSol1").click();'
                'document.getElementById("edtClientRightWeight").focus()')
        order = []
        for _ in range(14):
            order.append(self.js("return document.activeElement.id"))
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
        self.assertEqual(order, ["edtClientRightWeight"] +
                         [f"ckgClientRightCoins{k}" for k in range(8)] +
                         ["rgrClientRightOrder0", "rgrClientRightAllSol1", "memClientClient",
                          "btnBottomCalc", "lblTolvane"])

    def ax_nodes(self):
        self.driver.execute_cdp_cmd("Accessibility.enable", {})
        tree = self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})
        nodes = []
        for node in tree["nodes"]:
            if node.get("ignored"):
                continue
            nodes.append((node.get("role", {}).get("value"), node.get("name", {}).get("value")))
        return nodes

    def test_names_roles_live_region_and_notice_dialog(self):
        page = self.click("16", mode=1)
        time.sleep(0.3)  # the live region is written a moment after the end
        nodes = self.ax_nodes()
        expected = [("textbox", "Gewicht in Gramm"), ("group", "Verwendete Münzen"),
                    ("group", "Anordnung"), ("group", "Berechnung"),
                    ("radio", "Große Münzen zuerst"), ("radio", "Kleine Münzen zuerst"),
                    ("radio", "Eine Lösung"), ("radio", "Alle Lösungen"),
                    ("listbox", "Ergebnisse"), ("progressbar", "Fortschritt"),
                    ("button", "Berechnen"), ("link", "Ravelind")]
        expected += [("checkbox", f"{c} Cent" if c < 100 else f"{c // 100} Euro") for c in CENTS]
        for role_name in expected:
            self.assertIn(role_name, nodes)
        self.assertIn(("option", "2 genaue Lösungen gefunden"), nodes)
        live = self.js("""const live = document.getElementById("liveSummary");
          return [live.getAttribute("aria-live"), live.textContent];""")
        self.assertEqual(live, ["polite", page["lines"][-2]])
        # The live region holds the summary only, never the lines as they come.
        self.assertEqual(page["lines"][-2], "2 genaue Lösungen gefunden")

        self.js('document.getElementById("edtClientRightWeight").value = "x";'
                'document.getElementById("edtClientRightWeight").dispatchEvent(new Event("input"));'
                'document.getElementById("btnBottomCalc").click();')
        for _ in range(200):
            if self.js('return document.getElementById("notice").open'):
                break
            time.sleep(0.01)
        self.assertIn(("dialog", "ravelind"), self.ax_nodes())
        self.assertIn(("StaticText", "Das Gewicht ist ungültig!"), self.ax_nodes())
        self.assertEqual(self.js("return document.activeElement.id"), "noticeOk")
        self.assertEqual(self.js('return document.querySelectorAll("dialog button").length'), 1)
        ActionChains(self.driver).send_keys(Keys.ENTER).perform()
        time.sleep(0.1)
        self.assertFalse(self.js('return document.getElementById("notice").open'))

    def test_no_request_to_another_host_and_no_policy_violation(self):
        origins = self.js("return [...new Set(performance.getEntriesByType('resource')"
                          ".map((e) => new URL(e.name).origin))]")
        self.assertEqual(origins, [self.site.url.rstrip("/")])
        self.assertTrue(self.js("return crossOriginIsolated"))
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def test_enter_clicks_while_default(self):
        entry = self.driver.find_element(By.ID, "edtClientRightWeight")
        first = self.line_count()
        entry.click()
        entry.send_keys(Keys.CONTROL, "a")
        entry.send_keys("16" + Keys.ENTER)
        self.driver.execute_async_script(WAIT_IDLE, self.js("return ravelind.seen.ends") - 1)
        for _ in range(200):
            if self.line_count() > first:
                break
            time.sleep(0.01)
        self.assertEqual(self.line(first), "2 Münzen (Gesamtwert 300 Cent / 3 Euro) "
                         "1 * 2 Euro + 1 * 1 Euro  = 16 Gramm")


class Selection(PageCase):
    def clipboard(self):
        return self.driver.execute_async_script(
            "navigator.clipboard.readText().then(arguments[0], (e) => arguments[0]('!' + e))")

    def test_keyboard_mouse_and_select_all_copy(self):
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"],
            "origin": self.site.url.rstrip("/")})
        page = self.click("16", mode=1)
        results = self.driver.find_element(By.ID, "memClientClient")
        results.click()
        actions = ActionChains(self.driver)
        actions.key_down(Keys.CONTROL).send_keys(Keys.HOME).key_up(Keys.CONTROL)
        actions.send_keys(Keys.DOWN).key_down(Keys.SHIFT).send_keys(Keys.DOWN, Keys.END)
        actions.key_up(Keys.SHIFT).key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL)
        actions.perform()
        self.assertEqual(self.clipboard(), "\n".join(page["lines"][0:2]))

        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("a", "c").key_up(
            Keys.CONTROL).perform()
        self.assertEqual(self.clipboard(), "\n".join([INITIAL_LINE] + page["lines"]))

        # A drag from the start of the first row into the third selects two lines and a bit.
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys(Keys.HOME).key_up(
            Keys.CONTROL).perform()
        rows = self.driver.find_elements(By.CSS_SELECTOR, "#memRows .row")
        box = self.js("return document.getElementById('memViewport').getBoundingClientRect()"
                      ".toJSON()")
        height = rows[0].size["height"]
        actions = ActionChains(self.driver)
        actions.move_to_element_with_offset(rows[0], -rows[0].size["width"] // 2 + 1, 0)
        actions.click_and_hold().move_by_offset(0, 2 * height).release().perform()
        caret = self.js("return ravelind.view.caret")
        self.assertEqual(caret["line"], 2)
        self.assertEqual(self.js("return ravelind.view.anchor"), {"line": 0, "column": 0})
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("c").key_up(
            Keys.CONTROL).perform()
        self.assertEqual(self.clipboard(), "\n".join(
            [INITIAL_LINE, page["lines"][0], page["lines"][1][:caret["column"]]]))
        self.assertGreater(box["height"], 0)


class Stop(PageCase):
    def test_stop_during_a_tonne_all_solutions(self):
        self.set_all_solutions("1000")
        first = self.line_count()
        ends = self.js("return ravelind.seen.ends")
        self.js('document.getElementById("btnBottomCalc").click()')
        time.sleep(1.0)
        self.assertEqual(self.js('return document.getElementById("btnBottomCalc").textContent'),
                         "Berechnung stoppen")
        latency = self.driver.execute_async_script(r"""
          const done = arguments[arguments.length - 1];
          const button = document.getElementById("btnBottomCalc");
          const start = performance.now();
          new MutationObserver(() => {
            if (button.textContent === "Berechnen") done(performance.now() - start);
          }).observe(button, { childList: true, characterData: true, subtree: true });
          button.click();""")
        print(f"\nstop click to „Berechnen“: {latency:.1f} ms", file=sys.stderr)
        result = self.driver.execute_async_script(WAIT_IDLE, ends)
        self.assertEqual(result["notices"], [])
        count = self.line_count()
        tail = [self.line(i) for i in range(count - 3, count)]
        match = re.fullmatch(r"(\d+) genaue Lösungen gefunden", tail[1])
        self.assertTrue(match, tail)
        self.assertEqual((tail[0], tail[2]), ("", ""))
        solutions = int(match.group(1))
        self.assertEqual(count - first, solutions + 3)
        self.assertGreater(solutions, 1000)
        lines, _ = cli_head("1000", 2000)
        self.assertEqual([self.line(first + i) for i in range(2000)], lines)


def cli_head(weight, count):
    process = subprocess.Popen([ARGS.cli, "--all", weight], stdout=subprocess.PIPE,
                               env=dict(os.environ, LC_ALL="de_DE.UTF-8"), text=True)
    lines = [process.stdout.readline().rstrip("\n") for _ in range(count)]
    process.stdout.close()
    process.kill()
    process.wait()
    return lines, None


class ThreeHundredGrams(PageCase):
    def test_all_solutions_kept_scrolled_to_and_too_large_to_copy(self):
        page_first = self.line_count()
        ends = self.js("return ravelind.seen.ends")
        self.set_all_solutions("300")
        self.js('document.getElementById("btnBottomCalc").click()')
        result = self.driver.execute_async_script(WAIT_IDLE, ends)
        self.assertEqual(result["notices"], [])
        self.assertEqual(result["count"] - page_first, 4_342_020 + 2)
        self.assertEqual(self.line(result["count"] - 2), "4342020 genaue Lösungen gefunden")

        # Every 9973rd line and the last thousand against ravelind-cli's.
        process = subprocess.Popen([ARGS.cli, "--all", "300"], stdout=subprocess.PIPE,
                                   env=dict(os.environ, LC_ALL="de_DE.UTF-8"), text=True)
        wanted, expected = [], []
        with process.stdout:
            for i, text in enumerate(process.stdout):
                if i % 9973 == 0 or i >= 4_342_020 + 2 - 1000:
                    wanted.append(page_first + i)
                    expected.append(text.rstrip("\n"))
        process.wait()
        got = self.js("return arguments[0].map((i) => ravelind.engine.lines.text(i))", wanted)
        self.assertEqual(got, expected)

        results = self.driver.find_element(By.ID, "memClientClient")
        results.click()
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys(Keys.END).key_up(
            Keys.CONTROL).perform()
        rows = self.shown_rows()
        self.assertEqual(rows[-2:], ["4342020 genaue Lösungen gefunden", ""])
        # The scroll bar reaches the middle, too.
        self.js("""const bar = document.getElementById("memScrollbar");
                   bar.scrollTop = (bar.scrollHeight - bar.clientHeight) / 2;""")
        time.sleep(0.2)
        top = self.js("return ravelind.view.top")
        self.assertAlmostEqual(top / result["count"], 0.5, delta=0.01)
        self.assertEqual(self.shown_rows()[0], self.line(top))

        started = time.monotonic()
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("a", "c").key_up(
            Keys.CONTROL).perform()
        for _ in range(500):
            if self.js('return document.getElementById("notice").open'):
                break
            time.sleep(0.01)
        self.assertEqual(self.js('return document.getElementById("noticeText").textContent'),
                         COPY_NOTICE)
        print(f"\nrefused copy: {time.monotonic() - started:.2f} s", file=sys.stderr)
        self.js('document.getElementById("noticeOk").click()')


class MemoryBudget(PageCase):
    query = "?budget=8000000"

    def test_budget_stops_with_the_notice_and_keeps_the_lines(self):
        first = self.line_count()
        ends = self.js("return ravelind.seen.ends")
        self.set_all_solutions("1000")
        self.js('document.getElementById("btnBottomCalc").click()')
        result = self.driver.execute_async_script(WAIT_IDLE, ends)
        self.assertEqual(result["notices"], [FULL_NOTICE])
        count = result["count"]
        tail = [self.line(i) for i in range(count - 3, count)]
        match = re.fullmatch(r"(\d+) genaue Lösungen gefunden", tail[1])
        self.assertTrue(match, tail)
        solutions = int(match.group(1))
        self.assertEqual(count - first, solutions + 3)
        # The store may take one pool of counts (1 MiB) beyond the budget: the one that ends it.
        self.assertLessEqual(self.js("return ravelind.engine.lines.bytes"), 8_000_000 + 1.1 * 2**20)
        lines, _ = cli_head("1000", solutions)
        got = self.js("return arguments[0].map((i) => ravelind.engine.lines.text(i))",
                      [first + i for i in range(0, solutions, 97)] + [first + solutions - 1])
        self.assertEqual(got, lines[::97] + [lines[-1]])
        # Still alive: the next click calculates.
        page = self.click("16", mode=0)
        self.assertEqual(page["lines"][-2:], ["1 genaue Lösungen gefunden", ""])


class Screenshots(PageCase):
    def test_desktop(self):
        self.click("50", mode=0)
        self.driver.save_screenshot(os.path.join(ARGS.artifacts, "web-1280x800.png"))
        layout = self.js("""const r = (id) => document.getElementById(id).getBoundingClientRect();
          return { right: r("pnlClientRight").left, results: r("memClientClient").right,
                   top: r("pnlTop").bottom, button: r("btnBottomCalc").top,
                   scroll: document.documentElement.scrollHeight };""")
        self.assertLessEqual(layout["results"], layout["right"] + 1)
        self.assertLess(layout["top"], layout["button"])
        self.assertEqual(layout["scroll"], self.height)


class Phone(PageCase):
    width, height, mobile = 390, 844, True

    def test_phone_layout(self):
        self.click("50", mode=0)
        self.driver.save_screenshot(os.path.join(ARGS.artifacts, "web-390x844.png"))
        layout = self.js("""const r = (e) => e.getBoundingClientRect();
          const small = [...document.querySelectorAll("fieldset label, input[type=text], button, a")]
            .filter((e) => e.offsetParent && (r(e).height < 44 || r(e).width < 44))
            .map((e) => e.id || e.textContent);
          return { small, controls: r(document.getElementById("pnlClientRight")).bottom,
                   results: r(document.getElementById("memClientClient")).top,
                   width: document.documentElement.scrollWidth };""")
        self.assertEqual(layout["small"], [])
        self.assertLessEqual(layout["controls"], layout["results"])
        self.assertEqual(layout["width"], self.width)


class EngineNotStarted(PageCase):
    wait_for_engine = False

    def notice_text(self):
        for _ in range(500):
            if self.js('return document.getElementById("notice").open'):
                break
            time.sleep(0.01)
        return self.js('return document.getElementById("noticeText").textContent')


class WithoutIsolation(EngineNotStarted):
    server_options = ("--no-isolation",)

    def test_a_host_without_isolation_is_named_and_the_button_disabled(self):
        self.assertIn("Cross-Origin-Opener-Policy: same-origin", self.notice_text())
        self.assertTrue(self.js('return document.getElementById("btnBottomCalc").disabled'))


class BrokenEngine(EngineNotStarted):
    """A host that serves the engine's module cut short, as a failed upload leaves it."""

    @classmethod
    def site_directory(cls):
        cls.copy = tempfile.mkdtemp(prefix="ravelind-broken-site-")
        shutil.copytree(ARGS.site, cls.copy, dirs_exist_ok=True)
        with open(os.path.join(cls.copy, "src", "ravelind_engine.wasm"), "r+b") as module:
            module.truncate(4096)
        return cls.copy

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.copy, ignore_errors=True)

    def test_the_failure_is_told_and_the_button_disabled(self):
        self.assertTrue(self.notice_text().startswith(
            "Die Rechenfunktion konnte nicht geladen werden ("), self.notice_text())
        self.assertTrue(self.js('return document.getElementById("btnBottomCalc").disabled'))
        self.js('document.querySelector("#notice button").click()')
        self.assertFalse(self.js('return document.getElementById("notice").open'))
        self.assertEqual(self.js('return document.activeElement.id'), "edtClientRightWeight")


class Offline(PageCase):
    def test_installable_and_served_by_the_service_worker_offline(self):
        self.driver.execute_async_script(
            "navigator.serviceWorker.ready.then(() => arguments[0]())")
        self.assertEqual(self.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {}),
                         {"installabilityErrors": []})
        self.assertEqual(self.driver.execute_cdp_cmd("Page.getAppManifest", {})["errors"], [])
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        page_driver.open_page(self.driver, self.site.url)
        self.assertTrue(self.js("return navigator.serviceWorker.controller !== null"))
        page = self.click("16", mode=1)
        self.assertEqual(page["lines"][-2:], ["2 genaue Lösungen gefunden", ""])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--artifacts", required=True)
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.artifacts, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
