#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""ravelind-cli writing into a pipe, against cat writing the same bytes into one.

For each format, the output of `ravelind-cli --all WEIGHT` is first written to a file; then
each round runs, in a new random order, `ravelind-cli ... | cat >/dev/null`,
`cat FILE | cat >/dev/null` and `ravelind-cli ... >/dev/null`, every pipeline pinned to the
same cores. Prints each command's median wall time and the ratio of the medians.

  python3 bench/pipe_speed.py [--cores 0,1] [--rounds 15] [--weight 300] \\
      [--formats text,csv,json] [--compare OTHER-BINARY] [BINARY]

--compare adds the same commands for another binary (an older build), in the same rounds.
"""
import argparse
import os
import random
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.path.join(ROOT, "build/cli/ravelind-cli"))
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--weight", default="300")
    parser.add_argument("--formats", default="text,csv,json")
    parser.add_argument("--compare")
    args = parser.parse_args()
    env = dict(os.environ, LC_ALL="C.UTF-8")
    work = tempfile.mkdtemp(prefix="ravelind-pipe-")
    binaries = [("new", args.binary)] + ([("old", args.compare)] if args.compare else [])

    commands = []  # (format, label, shell command)
    for fmt in args.formats.split(","):
        call = f"--all --format {fmt} {args.weight}"
        path = os.path.join(work, f"out.{fmt}")
        with open(path, "wb") as out:
            subprocess.run([args.binary] + call.split(), stdout=out, env=env, check=True)
        size = os.path.getsize(path)
        pin = f"taskset -c {args.cores}"
        commands.append((fmt, f"cat FILE | cat ({size / 1e6:.0f} MB)",
                         f"{pin} sh -c 'cat {path} | cat >/dev/null'"))
        for label, binary in binaries:
            commands.append((fmt, f"{label} | cat", f"{pin} sh -c '{binary} {call} | cat >/dev/null'"))
            commands.append((fmt, f"{label} >/dev/null", f"{pin} sh -c '{binary} {call} >/dev/null'"))

    def run(command):
        start = time.perf_counter()
        subprocess.run(command, shell=True, env=env, check=True)
        return time.perf_counter() - start

    for command in commands:  # warm-up: page cache, CPU frequency
        run(command[2])
    times = {command: [] for command in commands}
    for _ in range(args.rounds):
        order = list(commands)
        random.shuffle(order)
        for command in order:
            times[command].append(run(command[2]))

    print(f"cores {args.cores}, {args.rounds} rounds, --all {args.weight}; medians in ms")
    for fmt in args.formats.split(","):
        rows = [c for c in commands if c[0] == fmt]
        cat = statistics.median(times[rows[0]])
        for command in rows:
            median = statistics.median(times[command])
            print(f"  {fmt:5} {command[1]:28} {median * 1000:7.0f}  {median / cat:5.2f} x cat")
    for name in os.listdir(work):
        os.unlink(os.path.join(work, name))
    os.rmdir(work)


if __name__ == "__main__":
    main()
