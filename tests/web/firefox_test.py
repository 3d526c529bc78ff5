#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The browser page in Debian's firefox-esr (headless), with the cases of page_test.py that
need no more than scripts in the page: the lines and notices against ravelind-cli in a German
and an English browser, the stop, 300 g all solutions, and a screenshot.

  firefox_test.py --site build/web/site --cli build/cli/ravelind-cli --artifacts DIR [Class...]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import firefox_driver  # noqa: E402
import page_driver  # noqa: E402
import page_test  # noqa: E402


class InFirefox:
    @classmethod
    def setUpClass(cls):
        cls.site = page_driver.Site(cls.site_directory(), cls.server_options)
        cls.driver = firefox_driver.Firefox(cls.language, cls.width, cls.height)
        page_driver.open_page(cls.driver, cls.site.url + cls.query,
                              20 if cls.wait_for_engine else 0)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.driver.quit()
        finally:
            cls.site.close()


class FirefoxLinesGerman(InFirefox, page_test.LinesGerman):
    pass


class FirefoxLinesEnglish(InFirefox, page_test.LinesEnglish):
    pass


class FirefoxStop(InFirefox, page_test.Stop):
    pass


class FirefoxPage(InFirefox, page_test.PageCase):
    def test_start_state_isolation_and_screenshot(self):
        state = self.js("""return { isolated: crossOriginIsolated,
                                    focus: document.activeElement.id,
                                    ticked: [...document.querySelectorAll("input[id^=ckgClientRightCoins]")]
                                              .every((box) => box.checked) };""")
        self.assertEqual(state, {"isolated": True, "focus": "edtClientRightWeight",
                                 "ticked": True})
        self.click("50", mode=0)
        self.driver.save_screenshot(os.path.join(page_test.ARGS.artifacts,
                                                 "web-firefox-1280x800.png"))

    def test_three_hundred_grams_all_solutions(self):
        first = self.line_count()
        ends = self.js("return ravelind.seen.ends")
        self.set_all_solutions("300")
        self.js('document.getElementById("btnBottomCalc").click()')
        result = self.driver.execute_async_script(page_test.WAIT_IDLE, ends)
        self.assertEqual(result["notices"], [])
        self.assertEqual(result["count"] - first, 4_342_020 + 2)
        lines, _ = page_test.cli_head("300", 1000)
        self.assertEqual(self.js("return arguments[0].map((i) => ravelind.engine.lines.text(i))",
                                 list(range(first, first + 1000))), lines)
        self.assertEqual(self.line(result["count"] - 2), "4342020 genaue Lösungen gefunden")


if __name__ == "__main__":
    page_test.main()
