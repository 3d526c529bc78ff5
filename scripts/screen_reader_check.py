# SPDX-License-Identifier: MIT
"""The measurements of scripts/screen-reader-check.sh (which installs and builds first).

Every scenario runs in a session of its own: Xvfb, openbox, a session bus, the accessibility
bus, optionally Orca (speech off, debug log), and the window under an address-space limit.
A worker process inside the session drives the window over AT-SPI and xdotool and prints
its findings as JSON; this process starts the sessions and prints the summary.
"""
import argparse
import datetime
import json
import os
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from atspi_tree import application, find

MIB = 1024 * 1024

ORCA_LINE_BUFFERED = """
import builtins, runpy, sys
_open = builtins.open
def line_buffered(file, mode="r", *args, **kwargs):
    if "w" in mode and "b" not in mode and not args:
        kwargs.setdefault("buffering", 1)
    return _open(file, mode, *args, **kwargs)
builtins.open = line_buffered
sys.argv[0] = "/usr/bin/orca"
runpy.run_path("/usr/bin/orca", run_name="__main__")
"""


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(root_pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        for child in children.get(pid, []):
            found.append(child)
            todo.append(child)
    return found


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return ""


# ---------------------------------------------------------------------------------------------
# The worker: inside a session, with DISPLAY and the session bus set.


def worker(args):
    import pyatspi

    out = {}
    window_pid = args.window_pid

    def buses_kib():
        # The session bus, and the accessibility bus the launcher started.
        pids = [args.bus_pid] + [p for p in descendants(args.launcher_pid)
                                 if process_name(p) == "dbus-daemon"]
        return sum(rss_kib(p) for p in pids)

    app = application()
    if app is None:
        print(json.dumps({"error": "ravelind is not on the accessibility bus"}))
        return 1

    def named(name, role=None):
        return find(app, lambda a: a.name == name and (role is None or a.getRoleName() == role))

    def centre(accessible):
        # A window busy with a calculation answers late; a reader would wait too.
        for attempt in range(3):
            try:
                extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                return extents.x + extents.width // 2, extents.y + extents.height // 2
            except Exception:
                if attempt == 2:
                    raise
                time.sleep(1)

    def click(accessible):
        x, y = centre(accessible)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)

    def key(*names):
        subprocess.run(["xdotool", "key", "--delay", "60", *names], check=True)

    button = named("Berechnen", "push button")
    results = named("Ergebnisse")
    entry = named("Gewicht in Gramm", "text")
    text = results.queryText()

    # The weight set as a reader's user would (typed keys pass through Orca, which may drop
    # some on a busy machine), „Alle Lösungen“ clicked.
    click(entry)
    entry.queryEditableText().setTextContents(args.weight)
    time.sleep(0.3)
    if entry.queryText().getText(0, -1) != args.weight:
        print(json.dumps({"error": "the weight was not set"}))
        return 1
    click(named("Alle Lösungen"))
    time.sleep(0.5)

    peak = {"window": rss_kib(window_pid), "buses": buses_kib()}
    out["window_rss_before_mib"] = peak["window"] / 1024
    out["buses_rss_before_mib"] = peak["buses"] / 1024
    out["buses"] = 1 + sum(1 for p in descendants(args.launcher_pid)
                           if process_name(p) == "dbus-daemon")
    sampling = True

    def sample():
        while sampling:
            peak["window"] = max(peak["window"], rss_kib(window_pid))
            peak["buses"] = max(peak["buses"], buses_kib())
            time.sleep(0.25)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()

    def caption():
        try:
            return button.name
        except Exception:
            return None

    start = time.monotonic()
    click(button)
    if args.follow:
        click(results)
    stopped = False
    while True:
        time.sleep(0.02)
        name = caption()
        elapsed = time.monotonic() - start
        if name == "Berechnen" and elapsed > 0.1:
            break
        if args.stop_after and not stopped and elapsed >= args.stop_after:
            click(button)
            stopped = True
        if elapsed > args.timeout:
            out["error"] = "the calculation did not end"
            break
    out["click_s"] = time.monotonic() - start
    out["stopped_by_click"] = stopped
    time.sleep(1)
    sampling = False
    sampler.join()
    out["window_rss_peak_mib"] = peak["window"] / 1024
    out["window_rss_after_mib"] = rss_kib(window_pid) / 1024
    out["buses_rss_peak_mib"] = peak["buses"] / 1024
    out["buses_rss_growth_mib"] = (peak["buses"] / 1024) - out["buses_rss_before_mib"]

    # The notice of a full results area is a dialog of its own: OK closes it.
    notice = find(app, lambda a: a.getRoleName() in ("alert", "dialog"))
    if notice is not None:
        out["notice"] = " ".join(c.name for c in notice if c is not None and c.name)
        key("Return")
        time.sleep(1)
    if args.wait_after:
        time.sleep(args.wait_after)
    out["on_bus_after"] = application(timeout=10) is not None

    def reader_line():
        caret = text.caretOffset
        line, start_offset, end_offset = text.getTextAtOffset(caret, pyatspi.TEXT_BOUNDARY_LINE_START)
        return line.rstrip("\n"), caret, start_offset

    def spoken_since(moment, expected, timeout=3.0):
        # Orca's log stamps each line with the time of day; the first speech after `moment`
        # that holds the expected line.
        end = time.monotonic() + timeout
        want = " ".join(expected.split())
        while time.monotonic() < end:
            time.sleep(0.1)
            with open(args.orca_log, errors="replace") as log:
                for line in log:
                    found = re.match(r"(\d\d):(\d\d):(\d\d\.\d+) - SPEECH OUTPUT: '(.*)'", line)
                    if not found:
                        continue
                    hours, minutes, seconds = int(found[1]), int(found[2]), float(found[3])
                    stamp = moment.replace(hour=hours, minute=minutes, second=int(seconds),
                                           microsecond=int((seconds % 1) * 1e6))
                    if stamp < moment:
                        continue
                    if want and want in " ".join(found[4].split()):
                        return (stamp - moment).total_seconds()
        return None

    click(results)
    time.sleep(0.5)
    key("ctrl+End")
    time.sleep(0.5)
    moment = datetime.datetime.now()
    key("Up")
    line, caret, _ = reader_line()
    out["line_after_up"] = line
    found = re.match(r"([\d.,]+) genaue Lösungen gefunden", line)
    if found:
        out["solutions"] = int(re.sub(r"\D", "", found[1]))
        # What the window took per million lines: runs of equal time write different numbers
        # of lines on a shared machine.
        out["window_mib_per_mline"] = ((out["window_rss_peak_mib"] - out["window_rss_before_mib"])
                                       / (out["solutions"] / 1e6))
    if args.orca_log:
        out["speech_latency_s"] = spoken_since(moment, line)

    if args.check_lines:
        key("Up", "Up")
        time.sleep(0.3)
        line, caret, start_offset = reader_line()
        # Lines from the caret's to the last one (the summary „N genaue Lösungen gefunden“).
        count = text.characterCount
        tail = text.getText(start_offset, count).split("\n")
        summary = tail[-1] if tail[-1] else tail[-2]
        solutions = int(re.sub(r"\D", "", summary.split(" genaue")[0]))
        distance = len(tail) - 1 - tail[::-1].index(summary)
        # The window sets the summary apart with an empty line.
        after = sum(1 for between in tail[1:distance] if between)
        out["end"] = {"line": line, "index": solutions - 1 - after, "summary": summary,
                      "tail": tail}
        key("ctrl+Home")
        time.sleep(0.3)
        # The lines before the first result (the area's text before the click) are read, as
        # a reader does, from the start.
        head = text.getText(0, min(text.characterCount, 4000)).split("\n")
        out["head"] = head[:5]
        prefix = args.first_result and head.index(args.first_result)
        for _ in range(prefix):
            key("Down")
        time.sleep(0.3)
        line, caret, _ = reader_line()
        out["start"] = {"line": line, "index": 0, "prefix": prefix}
        key("Next")
        time.sleep(0.3)
        line, caret, _ = reader_line()
        page = text.getText(0, caret).count("\n") - prefix
        out["page"] = {"line": line, "index": page}
        # A line a third of the way back from the end, reached through the reader (the start of
        # what it sees there), then a page further.
        key("ctrl+End")
        time.sleep(0.3)
        text.setCaretOffset(0)
        time.sleep(0.3)
        before, _, _ = reader_line()
        key("Next")
        time.sleep(0.3)
        after, _, _ = reader_line()
        out["middle"] = {"before": before, "after": after, "page_lines": page}
        moment = datetime.datetime.now()
        key("Down")
        line, _, _ = reader_line()
        if args.orca_log:
            out["speech_latency_middle_s"] = spoken_since(moment, line)
    print(json.dumps(out))
    return 0


# ---------------------------------------------------------------------------------------------
# The blind user's path: keys only, everything judged by what Orca's log says it spoke.


def speech_since(log_path, moment):
    """(seconds after `moment`, text) of every SPEECH OUTPUT in Orca's log from `moment` on,
    without the echo of the keys pressed (Orca logs a key's name with a trailing space)."""
    spoken = []
    with open(log_path, errors="replace") as log:
        for line in log:
            found = re.match(r"(\d\d):(\d\d):(\d\d\.\d+) - SPEECH OUTPUT: '(.*?)'\s*(\{.*\})?$",
                             line.rstrip("\n"))
            if not found or found[4].endswith(" "):
                continue
            seconds = float(found[3])
            stamp = moment.replace(hour=int(found[1]), minute=int(found[2]), second=int(seconds),
                                   microsecond=int((seconds % 1) * 1e6))
            if stamp >= moment:
                spoken.append(((stamp - moment).total_seconds(), " ".join(found[4].split())))
    return spoken


def log_since(log_path, moment):
    """(seconds after `moment`, message) of every line of Orca's debug log from `moment` on."""
    found = []
    with open(log_path, errors="replace") as log:
        for line in log:
            stamp = re.match(r"(\d\d):(\d\d):(\d\d\.\d+) - (.*)$", line.rstrip("\n"))
            if not stamp:
                continue
            seconds = float(stamp[3])
            at = moment.replace(hour=int(stamp[1]), minute=int(stamp[2]), second=int(seconds),
                                microsecond=int((seconds % 1) * 1e6))
            if at >= moment:
                found.append(((at - moment).total_seconds(), stamp[4]))
    return found


# What Orca did with a caret move, from its debug log: the presentation it chose or why it
# dropped the event.
CARET_VERDICTS = ("DEFAULT: Presenting result of char nav", "DEFAULT: Presenting text at new",
                  "DEFAULT: Event is for last saved cursor position",
                  "DEFAULT: Event source is not showing", "is not locusOfFocus",
                  "Event handled as text selection change", "Event source has text selections")


def part_move(args, app, find, key, results):
    """Left at a line start, in Qt's plain text field, in a short text of the results and at
    the first line of the reader's part of a text past 2^31 characters: what Orca did with
    each move and what it said."""
    import pyatspi

    def activate(title):
        # The window manager is not always ready to activate: then the keyboard focus alone.
        if subprocess.run(["xdotool", "search", "--name", f"^{title}$", "windowactivate",
                           "--sync"], check=False).returncode != 0:
            subprocess.run(["xdotool", "search", "--name", f"^{title}$", "windowraise",
                            "windowfocus", "--sync"], check=False)
        time.sleep(1)

    def left_at_line_start(offset, results=results):
        # The caret is put there over AT-SPI; only the move itself is a key.
        results.setCaretOffset(offset)
        time.sleep(1.5)
        moment = datetime.datetime.now()
        caret_before = results.caretOffset
        key("Left")
        time.sleep(2)
        caret = results.caretOffset
        log = log_since(args.orca_log, moment)
        return {
            "caret_before": caret_before,
            "caret_after": caret,
            "character": results.getText(caret, caret + 1),
            "verdicts": [m for _, m in log if any(v in m for v in CARET_VERDICTS)],
            "spoken": [t for _, t in speech_since(args.orca_log, moment)],
        }

    entry = find(app, lambda a: a.getRoleName() == "text" and a.name == "Gewicht in Gramm")
    button = find(app, lambda a: a.getRoleName() == "push button" and a.name == "Berechnen")
    view = find(app, lambda a: a.name == "Ergebnisse")

    def calculate(weight, until):
        entry.queryEditableText().setTextContents(weight)
        button.queryAction().doAction(0)
        end = time.monotonic() + args.timeout
        while time.monotonic() < end and not until():
            time.sleep(0.2)
        if button.name != "Berechnen":
            button.queryAction().doAction(0)  # the stop
        while time.monotonic() < end and button.name != "Berechnen":
            time.sleep(0.2)
        view.queryComponent().grabFocus()
        time.sleep(1)

    def second_line(text):
        # Qt's own text field ends its lines with a paragraph separator.
        return re.search("[\n\u2029]", text.getText(0, -1)).end()

    out = {}
    activate("Ravelind")
    # The short text: the second line's start.
    calculate("16", lambda: button.name == "Berechnen")
    out["short"] = left_at_line_start(second_line(results))

    every = find(app, lambda a: a.getRoleName() == "radio button" and a.name == "Alle Lösungen")
    every.queryAction().doAction(0)
    # Past 2^31 characters the reader's part stops growing at 2^31 - 1.
    calculate("1000", lambda: results.characterCount >= 2**31 - 2**20)
    out["characters_at_stop"] = results.characterCount
    key("ctrl+End")
    time.sleep(1.5)
    out["part_after_end"] = results.characterCount
    out["part"] = left_at_line_start(0)
    out["part_after_move"] = results.characterCount

    # Last, as its window then keeps the keys.
    field_app = next(a for a in pyatspi.Registry.getDesktop(0)
                     if a is not None and a.name == "ravelind_plain_text_field")
    field = find(field_app, lambda a: a.getRoleName() == "text").queryText()
    activate("Textfeld")
    out["field"] = left_at_line_start(second_line(field), field)
    return out


def path_worker(args):
    import pyatspi

    app = application()
    if app is None:
        print(json.dumps({"error": "ravelind is not on the accessibility bus"}))
        return 1

    def key(*names):
        subprocess.run(["xdotool", "key", "--delay", "80", *names], check=True)

    def focused():
        accessible = find(app, lambda a: a.getState().contains(pyatspi.STATE_FOCUSED)
                          and a.getRoleName() not in ("frame", "filler", "panel"))
        return accessible.name if accessible is not None else None

    def spoken_after(moment, wait):
        time.sleep(wait)
        return " | ".join(text for _, text in speech_since(args.orca_log, moment)) or None

    def same(a, b):
        return " ".join(a.split()) in " ".join(b.split())

    button = find(app, lambda a: a.getRoleName() == "push button" and a.name == "Berechnen")
    results = find(app, lambda a: a.name == "Ergebnisse").queryText()

    def last_summary():
        count = results.characterCount
        lines = [l for l in results.getText(max(0, count - 400), count).split("\n") if l]
        return lines[-1] if lines else ""

    def wait_summary(before, timeout):
        # The calculation has ended when the results end with a new summary.
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                summary = last_summary()
                if summary != before and summary.endswith(" gefunden"):
                    return summary, time.monotonic()
            except Exception:
                pass
            time.sleep(0.02)
        return None, None

    def told(moment, summary=None, timeout=3.0):
        """Seconds after `moment` when Orca spoke `summary` (or any summary), or None."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for delay, text in speech_since(args.orca_log, moment):
                if same(summary, text) if summary else re.search(r"Lösungen .*gefunden", text):
                    return delay, text
            time.sleep(0.1)
        return None, None

    def caret_line():
        caret = results.caretOffset
        line = results.getTextAtOffset(caret, pyatspi.TEXT_BOUNDARY_LINE_START)[0]
        return line.rstrip("\n")

    out = {"mode": args.path}
    subprocess.run(["xdotool", "search", "--name", "^Ravelind$", "windowactivate", "--sync"],
                   check=False)
    time.sleep(1)
    if args.path == "part":
        out.update(part_move(args, app, find, key, results))
        print(json.dumps(out, ensure_ascii=False))
        return 0
    if args.path == "full":
        # The start value is selected: typing replaces it.
        subprocess.run(["xdotool", "type", "--delay", "80", "1000"], check=True)
        key("Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Down")
        key("Tab", "Tab")
        # Keys typed through Orca are now and then lost on a busy machine: what they missed
        # is set over AT-SPI (and counted).
        repaired = []
        entry = find(app, lambda a: a.getRoleName() == "text" and a.name == "Gewicht in Gramm")
        if entry.queryText().getText(0, -1) != "1000":
            entry.queryEditableText().setTextContents("1000")
            repaired.append("weight")
        every = find(app, lambda a: a.getRoleName() == "radio button" and a.name == "Alle Lösungen")
        if not every.getState().contains(pyatspi.STATE_CHECKED):
            every.queryAction().doAction(0)
            repaired.append("all solutions")
        if focused() != "Berechnen":
            button.queryComponent().grabFocus()
            repaired.append("focus")
        out["set_over_atspi"] = repaired
        time.sleep(0.5)
        key("space")
        start = time.monotonic()
        notice = None
        while time.monotonic() - start < args.timeout and notice is None:
            time.sleep(0.2)
            notice = find(app, lambda a: a.getRoleName() in ("alert", "dialog"))
        if notice is None:
            out["error"] = "no notice"
            print(json.dumps(out))
            return 0
        out["notice_after_s"] = round(time.monotonic() - start, 1)
        time.sleep(1)
        moment = datetime.datetime.now()
        key("Return")
        out["end_spoken_s"], out["end_spoken"] = told(moment, timeout=5)
        tabs = []
        for _ in range(5):
            moment = datetime.datetime.now()
            key("Tab")
            tabs.append(spoken_after(moment, 1.5))
        out["tabs_after_ok"] = tabs
        out["tabs_spoken"] = sum(1 for t in tabs if t)
        print(json.dumps(out, ensure_ascii=False))
        return 0

    # Tab stops, once round from the entry field.
    stops = []
    for _ in range(14):
        moment = datetime.datetime.now()
        key("Tab")
        stops.append({"focus": focused(), "spoken": spoken_after(moment, 0.8)})
    out["tab_stops"] = stops

    # 16 g, one solution, started with Space on „Berechnen“.
    subprocess.run(["xdotool", "type", "--delay", "80", "16"], check=True)
    key("shift+Tab", "shift+Tab")
    out["focus_before_space"] = focused()
    before = last_summary()
    moment = datetime.datetime.now()
    pressed = time.monotonic()
    key("space")
    summary, ended = wait_summary(before, 10)
    spoken, _ = told(moment, summary)
    out["16g"] = {"summary": summary, "spoken_after_key_s": spoken,
                  "end_after_key_s": round(ended - pressed, 3) if ended else None}
    # Back into the results: the line at the caret.
    moment = datetime.datetime.now()
    key("shift+Tab")
    time.sleep(0.8)
    line = caret_line()
    out["caret_line"] = line
    out["caret_line_spoken"] = any(same(line, text)
                                   for _, text in speech_since(args.orca_log, moment))

    # 1000 g, all solutions, started and stopped with Space.
    key("shift+Tab")  # the calculation group
    key("Down")  # „Alle Lösungen“
    for _ in range(10):
        key("shift+Tab")  # back to the entry field
    key("ctrl+a")
    subprocess.run(["xdotool", "type", "--delay", "80", "1000"], check=True)
    for _ in range(12):
        key("Tab")
    out["focus_before_1000"] = focused()
    key("space")
    time.sleep(args.stop_after or 3)
    moment = datetime.datetime.now()
    key("space")
    delay, spoken = told(moment, timeout=10)
    # The last summary, read as a reader's user would: the results' last lines.
    key("shift+Tab")
    time.sleep(1)
    key("ctrl+End")
    time.sleep(0.5)
    key("Up")
    time.sleep(0.5)
    summary = caret_line()
    out["1000g"] = {"summary": summary, "spoken": spoken, "spoken_after_stop_key_s": delay,
                    "same": bool(spoken) and same(summary, spoken)}
    print(json.dumps(out, ensure_ascii=False))
    return 0


# ---------------------------------------------------------------------------------------------
# The sessions.


def run_session(build, name, weight, orca, address_space_gib, stop_after=0.0, follow=False,
                wait_after=0.0, check_lines=False, timeout=600, path="", field=False):
    scratch = tempfile.mkdtemp(prefix="ravelind-reader-")
    runtime = os.path.join(scratch, "run")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, HOME=scratch, XDG_RUNTIME_DIR=runtime, LANG="C.UTF-8",
               LC_ALL="C.UTF-8", QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               NO_AT_BRIDGE="0", GTK_MODULES="", QT_ACCESSIBILITY="1")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    processes = []

    def start(command, **kwargs):
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, **kwargs)
        processes.append(process)
        return process

    try:
        # A server that another session's ending one disturbed is started again.
        for attempt in range(5):
            read_fd, write_fd = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                     "1280x1024x24", "-dpi", "96", "-nolisten", "tcp"],
                                    pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            processes.append(xvfb)
            os.close(write_fd)
            display = os.read(read_fd, 64).decode().strip()
            os.close(read_fd)
            env["DISPLAY"] = ":" + display
            time.sleep(0.5)
            if display and xvfb.poll() is None and subprocess.run(
                    ["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL).returncode == 0:
                break
            xvfb.terminate()
            xvfb.wait()
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                              "--print-pid=1"], env=env, capture_output=True, text=True,
                             check=True).stdout.split()
        env["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        bus_pid = int(bus[1])
        start(["openbox"])
        launcher = start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        time.sleep(1.5)
        orca_log = ""
        if orca:
            orca_log = os.path.join(scratch, "orca.log")
            # Orca's debug log is written through a buffer; line by line, it can be read while
            # Orca runs.
            # Speech on for the path: Orca logs a message it presents (such as a changed
            # description) only when it would speak it.
            start([sys.executable, "-c", ORCA_LINE_BUFFERED, "--debug", "--debug-file", orca_log,
                   "-e" if path else "-d", "speech", "-d", "braille",
                   "-d", "main-window", "-d", "splash-window", "-u",
                   os.path.join(scratch, "orca")])
            # With speech on, Orca now and then hangs starting its speech server: the session
            # is then started again.
            end = time.monotonic() + 30
            while True:
                time.sleep(0.5)
                if os.path.exists(orca_log):
                    with open(orca_log, errors="replace") as log:
                        if "Startup complete" in log.read():
                            break
                if time.monotonic() > end:
                    raise subprocess.CalledProcessError(1, "orca (no start-up within 30 s)")
            time.sleep(1)

        def limit():
            size = int(address_space_gib * 1024 * MIB)
            resource.setrlimit(resource.RLIMIT_AS, (size, size))

        if field:
            # Before the window, which then has the keys from the start.
            start([os.path.join(build, "tests", "ui", "ravelind_plain_text_field")])
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                            "^Textfeld$"], env=env, check=True, stdout=subprocess.DEVNULL,
                           timeout=30)
        window = start([os.path.join(build, "ui", "ravelind")], preexec_fn=limit)
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Ravelind$"],
                       env=env, check=True, stdout=subprocess.DEVNULL, timeout=30)
        time.sleep(1)
        command = [sys.executable, os.path.abspath(__file__), "--worker", "--weight", str(weight),
                   "--window-pid", str(window.pid), "--bus-pid", str(bus_pid), "--launcher-pid", str(launcher.pid),
                   "--stop-after", str(stop_after), "--wait-after", str(wait_after),
                   "--timeout", str(timeout), "--orca-log", orca_log]
        if follow:
            command.append("--follow")
        if path:
            command += ["--path", path]
        if check_lines:
            command += ["--check-lines", "--first-result", cli_line(build, weight, 0)]
        worker_run = subprocess.run(command, env=env, capture_output=True, text=True,
                                    timeout=timeout + 300)
        try:
            result = json.loads(worker_run.stdout.strip().splitlines()[-1])
        except (ValueError, IndexError):
            result = {"error": "worker failed", "stderr": worker_run.stderr[-2000:]}
        result["window_alive"] = window.poll() is None
        if orca:
            with open(orca_log, errors="replace") as log:
                result["orca_defunct_warnings"] = sum("potentially-defunct" in l for l in log)
        result["name"] = name
        return result
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
        for process in processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        try:
            os.kill(bus_pid, signal.SIGTERM)
        except (OSError, UnboundLocalError):
            pass
        # What the session's programs started on their own (Orca's speech server).
        for pid in (int(p) for p in os.listdir("/proc") if p.isdigit()):
            try:
                with open(f"/proc/{pid}/environ", "rb") as environ:
                    if f"HOME={scratch}".encode() in environ.read().split(b"\0"):
                        os.kill(pid, signal.SIGTERM)
            except OSError:
                continue
        keep = os.environ.get("KEEP_ORCA_LOGS")
        if keep and os.path.exists(os.path.join(scratch, "orca.log")):
            shutil.copy(os.path.join(scratch, "orca.log"), os.path.join(keep, f"orca-{name}.log"))
        shutil.rmtree(scratch, ignore_errors=True)


def cli_line(build, weight, index):
    """Line `index` (0-based) of ravelind-cli --all WEIGHT."""
    cli = shlex.quote(os.path.join(build, "cli", "ravelind-cli"))
    done = subprocess.run(f"{cli} --all {int(weight)} | sed -n '{index + 1}{{p;q}}'", shell=True,
                          capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    return done.stdout.decode().rstrip("\n")


def cli_index(build, weight, wanted):
    """The 0-based index of the line `wanted` in ravelind-cli --all WEIGHT."""
    cli = shlex.quote(os.path.join(build, "cli", "ravelind-cli"))
    done = subprocess.run(f"{cli} --all {int(weight)} | grep -n -m1 -F -x -e {shlex.quote(wanted)}",
                          shell=True, capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    found = done.stdout.decode().split(":", 1)[0]
    return int(found) - 1 if found.isdigit() else None


def path_failures(build, name, result):
    """What the blind user's path missed, printed as it is judged."""
    failures = []
    if "error" in result:
        return failures
    if result["mode"] == "full":
        print(f"   notice after {result.get('notice_after_s')} s; „{result.get('end_spoken')}“ "
              f"spoken {result.get('end_spoken_s')} s after OK; Tabs spoken: "
              f"{result.get('tabs_spoken')} of 5")
        if result.get("end_spoken_s") is None:
            failures.append(f"{name}: the end was not spoken after the notice")
        if result.get("tabs_spoken") != 5:
            failures.append(f"{name}: Orca spoke {result.get('tabs_spoken')} of 5 Tabs after OK")
        return failures
    if result["mode"] == "part":
        short, part = result["short"], result["part"]
        for where, move in (("Qt's plain text field", result["field"]), ("short text", short),
                            ("part's first line", part)):
            print(f"   Left at a line start, {where}: caret {move['caret_before']} → "
                  f"{move['caret_after']} ({move['character']!r}); Orca: {move['verdicts']}; "
                  f"spoken: {move['spoken']}")
        print(f"   the reader's part: {result['characters_at_stop']} characters at the stop, "
              f"{result['part_after_end']} after Ctrl+End, {result['part_after_move']} after Left")
        if result["part_after_end"] >= result["characters_at_stop"]:
            failures.append(f"{name}: the text did not reach past what the reader is shown")
        if part["caret_after"] == part["caret_before"] or part["character"] != "\n":
            failures.append(f"{name}: Left did not move the reader's caret to the line above's end")
        for where, move in (("Qt's plain text field", result["field"]), ("short text", short)):
            if part["verdicts"] != move["verdicts"] or part["spoken"] != move["spoken"]:
                failures.append(f"{name}: the part's move was not presented as in the {where}")
        if not part["spoken"]:
            failures.append(f"{name}: the part's move was not spoken")
        return failures
    for stop in result["tab_stops"]:
        print(f"   Tab → {stop['focus']}: {stop['spoken']}")
        if not stop["spoken"] or not stop["focus"] or stop["focus"] not in stop["spoken"]:
            failures.append(f"{name}: the Tab stop {stop['focus']} was not spoken by its name")
    if not any(stop["focus"] == "Ergebnisse" for stop in result["tab_stops"]):
        failures.append(f"{name}: the results are no Tab stop")
    small = result["16g"]
    late = (None if small["spoken_after_key_s"] is None or small["end_after_key_s"] is None
            else small["spoken_after_key_s"] - small["end_after_key_s"])
    print(f"   16 g: ended {small['end_after_key_s']} s after Space, „{small['summary']}“ spoken "
          f"{small['spoken_after_key_s']} s after Space ({late} s after the end)")
    if late is None or late > 1.0:
        failures.append(f"{name}: the 16 g summary was not spoken within 1 s of the end")
    cli = shlex.quote(os.path.join(build, "cli", "ravelind-cli"))
    first = subprocess.run(f"{cli} 16 | head -n 1", shell=True, capture_output=True,
                           env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.decode().rstrip("\n")
    same = result["caret_line"] == first
    print(f"   caret line after Tab into the results {'equals' if same else 'DIFFERS from'} the "
          f"first result line; spoken: {result['caret_line_spoken']}")
    if not same or not result["caret_line_spoken"]:
        failures.append(f"{name}: the caret line after Tab into the results")
    large = result["1000g"]
    print(f"   1000 g: „{large['spoken']}“ spoken {large['spoken_after_stop_key_s']} s after the "
          f"second Space; the last summary (Ctrl+End, Up) is „{large['summary']}“")
    if not large["same"]:
        failures.append(f"{name}: the end of the stopped 1000 g run was not spoken")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--worker", action="store_true")
    parser.add_argument("--build", default="build")
    parser.add_argument("--short", action="store_true")
    parser.add_argument("--only", default="")
    parser.add_argument("--weight", default="300")
    parser.add_argument("--window-pid", type=int, default=0)
    parser.add_argument("--bus-pid", type=int, default=0)
    parser.add_argument("--launcher-pid", type=int, default=0)
    parser.add_argument("--stop-after", type=float, default=0)
    parser.add_argument("--wait-after", type=float, default=0)
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--orca-log", default="")
    parser.add_argument("--follow", action="store_true")
    parser.add_argument("--first-result", default="")
    parser.add_argument("--check-lines", action="store_true")
    parser.add_argument("--path", default="")
    args = parser.parse_args()
    if args.worker:
        return path_worker(args) if args.path else worker(args)

    build = os.path.abspath(args.build)
    small = 200 if args.short else 300
    run_for = 5 if args.short else 30
    scenarios = {
        "small-without": dict(weight=small, orca=False, address_space_gib=8),
        "small-orca": dict(weight=small, orca=True, address_space_gib=8),
        "large-without": dict(weight=1000, orca=False, address_space_gib=8, stop_after=run_for),
        "large-orca": dict(weight=1000, orca=True, address_space_gib=8, stop_after=run_for,
                           wait_after=0 if args.short else 30, check_lines=True),
        "large-orca-follow": dict(weight=1000, orca=True, address_space_gib=8,
                                  stop_after=run_for, follow=True),
        # The window's own memory limit stops it (an address-space limit of 3 GiB).
        "full-orca": dict(weight=1000, orca=True, address_space_gib=3),
        # The blind user's path by keys only: the tab stops, 16 g, 1000 g started and stopped.
        "path": dict(weight=16, orca=True, address_space_gib=8, path="walk",
                     stop_after=run_for // 2),
    }
    # Left at the first line of the reader's part past 2^31 characters, beside a short text.
    scenarios["part"] = dict(weight=1000, orca=True, address_space_gib=20, path="part",
                             timeout=900, field=True)
    # The memory limit's stop (3 GiB of address space), OK, then Tab: five times over.
    for run in range(1, 6):
        scenarios[f"path-full-{run}"] = dict(weight=1000, orca=True, address_space_gib=3,
                                             path="full", timeout=180)
    if args.short:
        del scenarios["large-orca-follow"], scenarios["full-orca"]
    wanted = [name for name in args.only.split(",") if name] or list(scenarios)
    results = {}
    failures = []
    for name in wanted:
        print(f"== {name}", flush=True)
        # A session whose display went away before the window showed is started again.
        for attempt in range(5):
            try:
                result = run_session(build, name, **scenarios[name])
                break
            except subprocess.CalledProcessError as error:
                result = {"error": f"the session did not start: {error}"}
                print(f"   {result['error']}; again", flush=True)
        results[name] = result
        print(json.dumps(result, ensure_ascii=False, indent=1), flush=True)
        if "error" in result:
            failures.append(f"{name}: {result['error']}")
        if scenarios[name].get("path"):
            failures += path_failures(build, name, result)
        elif scenarios[name]["orca"]:
            if not result.get("on_bus_after"):
                failures.append(f"{name}: the window left the accessibility bus")
            latency = result.get("speech_latency_s")
            if latency is None or latency > 1.0:
                failures.append(f"{name}: Orca did not speak the caret line within 1 s ({latency})")
        if "end" in result:
            for where in ("end", "start", "page"):
                expected = cli_line(build, scenarios[name]["weight"], result[where]["index"])
                result[where]["cli"] = expected
                same = expected == result[where]["line"]
                print(f"   {where}: line {result[where]['index']} "
                      f"{'equals' if same else 'DIFFERS from'} ravelind-cli's", flush=True)
                if not same:
                    failures.append(f"{name}: the reader's line at the {where} is not the results'")
            middle = result["middle"]
            first = cli_index(build, scenarios[name]["weight"], middle["before"])
            second = cli_index(build, scenarios[name]["weight"], middle["after"])
            print(f"   middle: lines {first} and {second} of ravelind-cli's, a page "
                  f"({middle['page_lines']} lines) apart", flush=True)
            if first is None or second is None or second - first != middle["page_lines"]:
                failures.append(f"{name}: the reader's lines in the middle are not the results'")

    full = [results[n] for n in results if n.startswith("path-full-")]
    if full:
        speaking = sum(1 for r in full if r.get("tabs_spoken") == 5 and r.get("end_spoken_s") is not None)
        print(f"memory-limit stop, OK, 5 Tabs: Orca spoke the end and every Tab in {speaking} of "
              f"{len(full)} runs")

    def ratio(a, b, key):
        if a in results and b in results and results[a].get(key) and results[b].get(key):
            return results[b][key] / results[a][key]
        return None

    click_ratio = ratio("small-without", "small-orca", "click_s")
    if click_ratio is not None:
        print(f"click time with Orca / without: {click_ratio:.2f}")
        if click_ratio > 1.5:
            failures.append(f"click time ratio {click_ratio:.2f} > 1.5")
    if "small-orca" in results:
        growth = results["small-orca"].get("buses_rss_growth_mib", 0)
        print(f"dbus-daemon growth with Orca: {growth:.1f} MiB")
        if growth > 50:
            failures.append(f"dbus-daemon grew by {growth:.0f} MiB")
    for with_orca in ("large-orca", "large-orca-follow"):
        memory_ratio = ratio("large-without", with_orca, "window_mib_per_mline")
        if memory_ratio is not None:
            print(f"window memory per line, {with_orca} / large-without: {memory_ratio:.3f}")
            if memory_ratio > 1.10:
                failures.append(f"{with_orca}: window memory ratio {memory_ratio:.2f} > 1.10")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
