#!/bin/sh
# SPDX-License-Identifier: MIT
# ravelind --help and --version answer on stdout with status 0 and need no display; without
# a display any other start fails as before.
set -u
program=$1
version=$2
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
failed=0
check() {  # description, command output, expected status, actual status, pattern
  if [ "$4" -ne "$3" ] || ! printf '%s\n' "$2" | grep -q -e "$5"; then
    echo "FAIL: $1 (status $4): $2"
    failed=1
  fi
}
for option in --help -h; do
  out=$("$program" "$option" 2>/dev/null); status=$?
  check "$option" "$out" 0 $status 'man ravelind'
  check "$option names the command line" "$out" 0 $status 'ravelind-cli'
done
out=$("$program" --version 2>/dev/null); status=$?
check --version "$out" 0 $status "^ravelind $version\$"
# Anywhere among Qt's options.
out=$("$program" -style Fusion --version 2>/dev/null); status=$?
check "--version after Qt options" "$out" 0 $status "^ravelind $version\$"
# The window needs a display: these still try to open it.
out=$("$program" --helpme 2>&1); status=$?
[ $status -ne 0 ] || { echo "FAIL: --helpme opened no window but exited 0"; failed=1; }
exit $failed
