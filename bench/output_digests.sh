#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs ravelind-cli over a fixed set of calls and prints, per call, the sha256 of its stdout, of
# its stderr and its exit status, so that the output of two builds can be compared with diff:
#   bash bench/output_digests.sh build/cli/ravelind-cli > new.txt
#   diff bench/output_digests.expected new.txt
set -uo pipefail
if [[ $# -ne 1 || ! -x $1 ]]; then
  echo "usage: $0 PATH/TO/ravelind-cli" >&2
  exit 2
fi
cli=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run() {
  local locale=$1
  shift
  LC_ALL=$locale timeout 300 "$cli" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
  local status=$?
  printf '%s %s %s | %s %s\n' \
    "$(sha256sum <"$scratch/out" | cut -c1-64)" \
    "$(sha256sum <"$scratch/err" | cut -c1-64)" \
    "$status" "$locale" "$*"
}

# Weights as typed: invalid, empty, negative, zero, small, rounded, lowered; all solutions
# where there are few.
weights_de=(abc "" " " -0,5 0 0,5 1 16 16,5 22,99 23 23,14 23,15 23,155 50 77,77 100,005
  ",5" "5," 2,3,4 nan)
for w in "${weights_de[@]}"; do
  run de_DE.UTF-8 -- "$w"
  run de_DE.UTF-8 --all -- "$w"
done
run de_DE.UTF-8 -0,5
# Clamped and huge weights: one solution only (all of them would take forever).
for w in 1.000 inf 1e400 -1e400 1000001 999999,99 1.000.000 987654,32; do
  run de_DE.UTF-8 -- "$w"
  run de_DE.UTF-8 --order small -- "$w"
  run de_DE.UTF-8 --coins 1,2,5,10 -- "$w"
done

for w in abc 16 16.5 22.99 23.15 23,15 50 -3; do
  for locale in en_US.UTF-8 C; do
    run "$locale" -- "$w"
    run "$locale" --all -- "$w"
  done
done
run en_US.UTF-8 1e400
run C 1000000.5
run en_US.UTF-8 1,000

# Tick sets, both orders, one and all solutions.
tick_sets=(1,2,5,10,20,50,100,200 100,200 1,2,5 10,20,50 none "" 1 200 2,50 5,10,100)
for ticks in "${tick_sets[@]}"; do
  for order in large small; do
    for w in 16 23,15 50 71,3; do
      run de_DE.UTF-8 --coins "$ticks" --order "$order" "$w"
      run de_DE.UTF-8 --coins "$ticks" --order "$order" --all "$w"
    done
  done
done

# Large runs: all solutions from 150 to 300 g.
for w in 150 175,5 200 250 300; do
  for order in large small; do
    run de_DE.UTF-8 --order "$order" --all "$w"
  done
done
run en_US.UTF-8 --order small --all 300
run C --all 222.22

# Calls that are not a calculation.
run de_DE.UTF-8 --help
run de_DE.UTF-8 -h
run de_DE.UTF-8
run de_DE.UTF-8 --order middle 16
run de_DE.UTF-8 --coins 3 16
run de_DE.UTF-8 --bogus 16
run de_DE.UTF-8 16 17
run de_DE.UTF-8 --version
