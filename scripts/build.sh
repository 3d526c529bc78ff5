#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures (once) and builds into BUILD_DIR (default: build/). Extra arguments go to cmake's
# configure step, e.g. -DCMAKE_BUILD_TYPE=Debug.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
if [[ ! -f "$build_dir/CMakeCache.txt" || $# -gt 0 ]]; then
  cmake -S "$root" -B "$build_dir" -G Ninja -DRAVELIND_BUILD_BENCH=ON "$@" >/dev/null
fi
cmake --build "$build_dir" -j "$(nproc)"
