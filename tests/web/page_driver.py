# SPDX-License-Identifier: MIT
"""The page in Debian's chromium, headless, through chromium-driver: a served site and a
browser with a given language, shared by the browser tests and the page benchmark."""
import os
import shutil
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Site:
    """scripts/serve-web.py on a free port of 127.0.0.1."""

    def __init__(self, directory, options=()):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "scripts", "serve-web.py"), "--dir", directory,
             "--port", "0", "--quiet", *options],
            stdout=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://"):
            self.process.kill()
            raise RuntimeError(f"serve-web.py did not start for {directory}")

    def close(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


def chromium(language="de-DE", width=1280, height=800, mobile=False):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    profile = tempfile.mkdtemp(prefix="ravelind-chromium-")
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--no-first-run", "--disable-extensions",
                     "--disable-background-networking", "--disable-component-update",
                     f"--user-data-dir={profile}", f"--lang={language}",
                     f"--accept-lang={language}", f"--window-size={width},{height}",
                     "--force-renderer-accessibility"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    driver.profile_dir = profile
    if mobile:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 3, "mobile": True})
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True})
    else:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    return driver


def quit(driver):
    try:
        driver.quit()
    finally:
        shutil.rmtree(getattr(driver, "profile_dir", ""), ignore_errors=True)


def open_page(driver, url, timeout=20):
    driver.set_script_timeout(600)
    driver.get(url)
    if timeout == 0:
        return
    driver.execute_async_script(
        """const done = arguments[arguments.length - 1];
        const deadline = performance.now() + arguments[0] * 1000;
        (function wait() {
          if (document.documentElement.dataset.ready === "true") return done(true);
          if (performance.now() > deadline) return done(false);
          setTimeout(wait, 10);
        })();""", timeout)
