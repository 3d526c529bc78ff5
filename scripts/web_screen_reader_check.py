# SPDX-License-Identifier: MIT
"""The page with Orca on Chromium, as a blind user would have it (scripts/screen-reader-check.sh
--web, which installs and builds first).

A session of its own (Xvfb, openbox, a session bus with the accessibility bus, Orca with its
debug log; speech on, as live regions are only spoken then, though no voice may be installed), the site served by scripts/serve-web.py, Debian's chromium with its
accessibility on, driven through chromium-driver; keys by xdotool. Measures, after an
all-solutions click: whether and how soon Orca speaks the end-of-run announcement (the live
region's summary), and how soon it speaks the line under the caret after an arrow key.

Orca runs once per user: while another Orca of the same user runs (another session's check),
a new one ends at once, so this waits for it first.

  /usr/bin/python3 scripts/web_screen_reader_check.py [--site build/web/site] [--weight 300]
"""
import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))

# Orca started so that its debug log is written line by line, as for the window.
from screen_reader_check import ORCA_LINE_BUFFERED  # noqa: E402


def other_orcas():
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                           capture_output=True, text=True).stdout.split()
    return [int(pid) for pid in found]


def spoken_since(orca_log, moment, expected, timeout):
    """Seconds from `moment` to Orca's first speech after it that holds `expected`."""
    want = " ".join(expected.split())
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        time.sleep(0.05)
        with open(orca_log, errors="replace") as log:
            for line in log:
                found = re.match(r"(\d\d):(\d\d):(\d\d\.\d+) - SPEECH OUTPUT: '(.*)'", line)
                if not found:
                    continue
                seconds = float(found[3])
                stamp = moment.replace(hour=int(found[1]), minute=int(found[2]),
                                       second=int(seconds), microsecond=int((seconds % 1) * 1e6))
                if stamp >= moment and want in " ".join(found[4].split()):
                    return (stamp - moment).total_seconds()
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", default=os.path.join(ROOT, "build", "web", "site"))
    parser.add_argument("--weight", default="300")
    parser.add_argument("--keep", default="", help="folder for Orca's log")
    parser.add_argument("--wait", type=float, default=900,
                        help="seconds to wait for another Orca of this user to end")
    args = parser.parse_args()

    deadline = time.monotonic() + args.wait
    while other_orcas():
        if time.monotonic() > deadline:
            print("Another Orca of this user runs; try again later.")
            return 2
        time.sleep(2)

    scratch = tempfile.mkdtemp(prefix="ravelind-web-reader-")
    runtime = os.path.join(scratch, "run")
    os.mkdir(runtime, 0o700)
    os.environ.update(HOME=scratch, XDG_RUNTIME_DIR=runtime, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                      NO_AT_BRIDGE="0", GTK_MODULES="")
    os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
    processes = []

    def start(command):
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(process)
        return process

    driver = site = None
    failures = []
    try:
        read_fd, write_fd = os.pipe()
        processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-dpi", "96",
             "-nolisten", "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL))
        os.close(write_fd)
        os.environ["DISPLAY"] = ":" + os.read(read_fd, 64).decode().strip()
        os.close(read_fd)
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                              "--print-pid=1"], capture_output=True, text=True,
                             check=True).stdout.split()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        start(["openbox"])
        start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        time.sleep(1.5)
        orca_log = os.path.join(scratch, "orca.log")
        while True:
            orca = start([sys.executable, "-c", ORCA_LINE_BUFFERED, "--debug", "--debug-file",
                          orca_log, "-e", "speech", "-d", "braille", "-d", "main-window", "-d",
                          "splash-window", "-u", os.path.join(scratch, "orca")])
            time.sleep(4)
            if orca.poll() is None:
                break
            # Another session's Orca came first.
            while other_orcas():
                if time.monotonic() > deadline:
                    print("Another Orca of this user runs; try again later.")
                    return 2
                time.sleep(2)

        import page_driver
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        site = page_driver.Site(args.site)
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for argument in ("--no-sandbox", "--disable-gpu", "--no-first-run",
                         "--force-renderer-accessibility", "--lang=de-DE",
                         "--accept-lang=de-DE", f"--user-data-dir={scratch}/chromium",
                         "--window-size=1280,1000", "--window-position=0,0"):
            options.add_argument(argument)
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")),
                                  options=options)
        page_driver.open_page(driver, site.url)
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Ravelind",
                        "windowactivate"], check=False, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)

        def key(*names):
            subprocess.run(["xdotool", "key", "--delay", "60", *names], check=True)

        ends = driver.execute_script(
            """const $ = (id) => document.getElementById(id);
            $("edtClientRightWeight").value = arguments[0];
            $("edtClientRightWeight").dispatchEvent(new Event("input"));
            $("rgrClientRightAllSol1").click();
            $("btnBottomCalc").focus();
            return ravelind.seen.ends;""", args.weight)
        started = time.monotonic()
        clicked = datetime.datetime.now()
        key("space")
        while driver.execute_script("return ravelind.seen.ends") == ends:
            time.sleep(0.02)
        ended = datetime.datetime.now()
        click_s = time.monotonic() - started
        count = driver.execute_script("return ravelind.engine.lines.count")
        summary = driver.execute_script("return ravelind.engine.lines.text(arguments[0])",
                                        count - 2)
        announced = spoken_since(orca_log, ended, summary, 5)
        print(f"{args.weight} g, all solutions: {count} lines, the click {click_s:.2f} s")
        print(f"Orca speaks the end-of-run summary „{summary}“: "
              + (f"{announced:.2f} s after the end" if announced is not None else "not at all"))
        if announced is None:
            failures.append("the summary was not announced")
        # Lines are never announced as they are appended: nothing of a result line is spoken
        # between the click and the end.
        spoken = 0
        with open(orca_log, errors="replace") as log:
            for line in log:
                found = re.match(r"(\d\d):(\d\d):(\d\d)\.\d+ - SPEECH OUTPUT: '.*Münzen \(Gesamt",
                                 line)
                if found and clicked.strftime("%H:%M:%S") <= ":".join(found.groups()) <= \
                        ended.strftime("%H:%M:%S"):
                    spoken += 1
        print(f"result lines spoken during the calculation: {spoken}")
        if spoken:
            failures.append("appended lines were spoken")

        # Into the results with Tab from the calculation group, to the end, up and down.
        driver.execute_script('document.getElementById("rgrClientRightAllSol1").focus()')
        key("Tab")
        time.sleep(1)
        key("ctrl+End")
        time.sleep(1)
        for step, expected_index in (("Up", count - 2), ("Up", count - 3), ("Down", count - 2)):
            expected = driver.execute_script(
                "return ravelind.engine.lines.text(arguments[0])", expected_index)
            moment = datetime.datetime.now()
            key(step)
            delay = spoken_since(orca_log, moment, expected, 3)
            print(f"{step}: Orca speaks line {expected_index} „{expected[:60]}“ "
                  + (f"after {delay:.2f} s" if delay is not None else "not within 3 s"))
            if delay is None or delay > 1:
                failures.append(f"{step}: line {expected_index} not spoken within 1 s")
            time.sleep(0.5)
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            shutil.copy(orca_log, os.path.join(args.keep, "orca-web.log"))
    finally:
        if driver is not None:
            driver.quit()
        if site is not None:
            site.close()
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
        for process in processes:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print(f"FAILED: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
