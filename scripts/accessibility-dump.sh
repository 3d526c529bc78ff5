#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Reads the real window the way a screen reader (Orca) does, over the accessibility bus
# (AT-SPI) on a virtual X server: the controls' roles and names, and the results area's text
# interface (character count, caret, getText, the line at an offset, the line before and
# after). With a weight, it first types the weight, chooses „Alle Lösungen“ and clicks
# „Berechnen“ through AT-SPI too, then times reading a line near the end of the results.
#
#   bash scripts/accessibility-dump.sh [WEIGHT]
# BUILD_DIR (default build/) is configured if needed and the window built in it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
weight=${1:-}

bash "$root/scripts/setup.sh" dbus at-spi2-core python3-pyatspi
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build_dir" -G Ninja >/dev/null
fi
cmake --build "$build_dir" --target ravelind >/dev/null

runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
chmod 700 "$runtime_dir"

# A session bus of its own, on which the accessibility bus (at-spi-bus-launcher) and its
# registry are started on demand; Qt joins it whatever the desktop's settings.
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" env \
  XDG_RUNTIME_DIR="$runtime_dir" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  NO_AT_BRIDGE=0 GTK_MODULES= PROGRAM="$build_dir/ui/ravelind" WEIGHT="$weight" \
  SCRIPTS="$root/scripts" \
  dbus-run-session -- bash -c '
    set -euo pipefail
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    launcher=$!
    "$PROGRAM" &
    program=$!
    trap "kill $program $launcher 2>/dev/null || true" EXIT
    xdotool search --sync --onlyvisible --name "^Ravelind\$" >/dev/null
    sleep 1
    /usr/bin/python3 - <<"PY"
import os
import statistics
import sys
import time

import pyatspi

sys.path.insert(0, os.environ["SCRIPTS"])
from atspi_tree import application, find

app = application(timeout=5, interval=0.1)
if app is None:
    sys.exit("ravelind is not on the accessibility bus")


def named(name, role=None):
    return find(app, lambda a: a.name == name and (role is None or a.getRoleName() == role))


def show(accessible):
    states = accessible.getState().getStates()
    wanted = [pyatspi.STATE_FOCUSABLE, pyatspi.STATE_FOCUSED, pyatspi.STATE_EDITABLE,
              pyatspi.STATE_MULTI_LINE]
    print(f"{accessible.getRoleName()!r} named {accessible.name!r}, states "
          + ",".join(pyatspi.stateToString(s) for s in states if s in wanted))


entry = named("Gewicht in Gramm", "text")
show(entry)
entry_text = entry.queryText()
print(f"  text {entry_text.getText(0, -1)!r}, selection {entry_text.getSelection(0)}")

link = find(app, lambda a: a.getRoleName() == "link")
show(link)
action = link.queryAction()
print("  actions", [action.getName(i) for i in range(action.nActions)],
      "description", repr(link.description))

results = named("Ergebnisse")
show(results)
text = results.queryText()
editable = "EditableText" in pyatspi.listInterfaces(results)
print(f"  interfaces {pyatspi.listInterfaces(results)}")

weight = os.environ.get("WEIGHT")
if weight:
    entry.queryEditableText().setTextContents(weight)
    alle = named("Alle Lösungen")
    alle_action = alle.queryAction()
    alle_action.doAction(0)
    button = named("Berechnen")
    start = time.monotonic()
    button.queryAction().doAction(0)
    while True:
        time.sleep(0.2)
        if find(app, lambda a: a.getRoleName() == "push button").name == "Berechnen":
            break
    print(f"calculation of {weight} g, all solutions: {time.monotonic() - start:.1f} s "
          "(with the accessibility bus)")

count = text.characterCount
print(f"characterCount {count}, caretOffset {text.caretOffset}")
print(f"getText(0, 60) {text.getText(0, 60)!r}")
line, line_start, line_end = text.getTextAtOffset(0, pyatspi.TEXT_BOUNDARY_LINE_START)
print(f"line at 0: {line!r} [{line_start}, {line_end})")
near_end = max(0, count - 200)
times = []
for _ in range(21):
    t0 = time.perf_counter()
    line, line_start, line_end = text.getTextAtOffset(near_end, pyatspi.TEXT_BOUNDARY_LINE_START)
    times.append(time.perf_counter() - t0)
print(f"line at {near_end}: {line!r} [{line_start}, {line_end}), "
      f"median {statistics.median(times) * 1e3:.2f} ms over AT-SPI")
before = text.getTextBeforeOffset(near_end, pyatspi.TEXT_BOUNDARY_LINE_START)
after = text.getTextAfterOffset(near_end, pyatspi.TEXT_BOUNDARY_LINE_START)
print(f"line before: {before[0]!r} [{before[1]}, {before[2]})")
print(f"line after: {after[0]!r} [{after[1]}, {after[2]})")
word = text.getTextAtOffset(near_end, pyatspi.TEXT_BOUNDARY_WORD_START)
print(f"word at {near_end}: {word[0]!r} [{word[1]}, {word[2]})")
text.setCaretOffset(line_start)
print(f"caretOffset after setCaretOffset({line_start}): {text.caretOffset}")
PY
  '
