#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes docs/screenshot.png: the real program on a virtual X server (Xvfb), after a click on
# „Berechnen“ with the start-up values (50 g, all coins, large first, one solution).
# BUILD_DIR (default build/) is configured if needed and the window built in it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
output=${1:-$root/docs/screenshot.png}

bash "$root/scripts/setup.sh"
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build_dir" -G Ninja >/dev/null
fi
cmake --build "$build_dir" --target ravelind >/dev/null

runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
mkdir -p "$(dirname "$output")"

# Inside the virtual display: start the window, click the calculate button, photograph it.
xvfb-run -a -s "-screen 0 ${SCREEN:-1280x1024}x24 -dpi 96" env \
  XDG_RUNTIME_DIR="$runtime_dir" QT_QPA_PLATFORM=xcb \
  PROGRAM="$build_dir/ui/ravelind" OUTPUT="$output" bash -c '
    set -euo pipefail
    "$PROGRAM" &
    program=$!
    trap "kill $program 2>/dev/null || true" EXIT
    window=$(xdotool search --sync --onlyvisible --name "^Ravelind\$" | head -n 1)
    sleep 1
    # The centre of btnBottomCalc: pnlBottom is the bottom 83 pixels, the button at 16,16
    # (767 x 54) in it; the window is as tall as its texts need.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" 399 $((HEIGHT - 40)) click 1
    sleep 1
    # Away from the button and the link label, so that neither shows its hover look.
    xdotool mousemove --window "$window" 400 400
    sleep 0.5
    import -window "$window" "$OUTPUT"
  '
echo "$output"
