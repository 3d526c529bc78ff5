#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What `cmake --install` puts down, and the binaries of the build tree: no run path in any
# binary (an empty RUNPATH entry makes the loader search the current directory), the
# completions where each shell looks, the manual page within 80 columns.
# Usage: installed_tree_test.sh CMAKE BUILD_DIR BUILD_TREE_BINARY...
set -uo pipefail
cmake=$1 build=$2
shift 2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "$*" >&2; failed=1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

for binary in "$@" "$prefix"/bin/*; do
  [[ -f $binary ]] || { fail "missing: $binary"; continue; }
  if readelf -d "$binary" | grep -E '\((RPATH|RUNPATH)\)'; then fail "run path in $binary"; fi
done

for file in share/bash-completion/completions/ravelind-cli share/zsh/site-functions/_ravelind-cli \
  share/fish/vendor_completions.d/ravelind-cli.fish; do
  [[ -f $prefix/$file ]] || fail "not installed: $file"
done

# As man shows it in an 80-column terminal, counted in characters.
export LC_ALL=C.UTF-8
page=$prefix/share/man/man1/ravelind-cli.1
while IFS= read -r line; do
  ((${#line} <= 80)) || fail "ravelind-cli(1) wider than 80 columns: $line"
done < <(groff -k -man -Tutf8 -rLL=80n -P-cbou "$page" 2>/dev/null)
exit $failed
