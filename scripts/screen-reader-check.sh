#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the real window with a screen reader as a blind user would: a virtual X server, a
# window manager, a session bus with the accessibility bus, Orca with speech off and its debug
# log, xdotool for the mouse and the keys. Measures an all-solutions click with and without
# Orca (click time, the buses' and the window's resident memory), whether Orca speaks the line
# under the caret within a second of a key press, whether the window stays on the
# accessibility bus, and whether the line the reader gets at the caret is the line of the
# results there (ravelind-cli gives the text).
#
#   bash scripts/screen-reader-check.sh [--short] [--only NAME[,NAME...]]
#   bash scripts/screen-reader-check.sh --web [--weight GRAMS]   the page in Chromium instead
#
# --short: 200 g instead of 300 g and a 1000 g run stopped after 5 s (a few minutes in all);
# the full run takes about ten minutes and several GiB of memory. BUILD_DIR (default build/)
# is configured if needed and the window and ravelind-cli built in it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh" orca at-spi2-core python3-pyatspi dbus-x11 openbox xvfb xdotool x11-utils
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build_dir" -G Ninja >/dev/null
fi
if [[ "${1:-}" == "--web" ]]; then
  shift
  bash "$root/scripts/setup.sh" chromium chromium-driver python3-selenium
  cmake --build "$build_dir" --target ravelind_web_site >/dev/null
  exec /usr/bin/python3 "$root/scripts/web_screen_reader_check.py" --site "$build_dir/web/site" "$@"
fi
cmake --build "$build_dir" --target ravelind ravelind-cli ravelind_plain_text_field >/dev/null

exec /usr/bin/python3 "$root/scripts/screen_reader_check.py" --build "$build_dir" "$@"
