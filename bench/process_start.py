#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Whole-process wall time of short commands, interleaved.

Each round runs every command once, in a new random order, so that a machine whose speed
drifts (other builds starting and ending) weighs on all of them alike; hyperfine runs one
command's runs back to back. Prints each command's median and its ratio to the first one's.

  python3 bench/process_start.py 'cat --version' 'build/cli/ravelind-cli --version' \\
      'build/cli/ravelind-cli 50'
"""
import os
import random
import shlex
import shutil
import statistics
import sys
import time


def main():
    rounds = int(os.environ.get("ROUNDS", "400"))
    commands = [shlex.split(c) for c in sys.argv[1:]]
    if not commands:
        sys.exit(__doc__)
    for argv in commands:
        argv[0] = shutil.which(argv[0]) or argv[0]
    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]

    def run(argv):
        start = time.perf_counter_ns()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
        os.waitpid(pid, 0)
        return time.perf_counter_ns() - start

    for _ in range(20):  # warm-up: page cache, branch predictors, CPU frequency
        for argv in commands:
            run(argv)
    times = [[] for _ in commands]
    order = list(range(len(commands)))
    for _ in range(rounds):
        random.shuffle(order)
        for i in order:
            times[i].append(run(commands[i]))
    base = statistics.median(times[0])
    for argv, samples in zip(commands, times):
        median = statistics.median(samples)
        print(f"{shlex.join(argv):60s} {median / 1e6:7.3f} ms  {median / base:5.2f}x")


if __name__ == "__main__":
    main()
