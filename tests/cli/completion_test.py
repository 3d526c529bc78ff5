#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""ravelind-cli's completions as each shell loads them: bash through its completion
variables, zsh typed into an interactive shell on a pseudo-terminal, fish through
`complete -C`. Usage: completion_test.py FOLDER (holding the generated scripts)."""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

folder = sys.argv[1]
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f'{what}: got {got!r}, expected {expected!r}')


COINS = ['1', '2', '5', '10', '20', '50', '100', '200']

# The words of the line up to the cursor, as bash splits them (it splits at '=').
BASH_CASES = [
    (['--or'], ['--order']),
    (['--order', ''], ['large', 'small']),
    (['--order', '=', ''], ['large', 'small']),
    (['--order', '=', 's'], ['small']),
    (['--format', ''], ['text', 'csv', 'csv-locale', 'json']),
    (['--coins', ''], COINS + ['none']),
    (['--coins', '1,'], ['1,' + c for c in COINS[1:]]),
    (['--coins', '1,50,10'], ['1,50,10', '1,50,100']),
    (['--all', '--c'], ['--coins', '--count']),
    (['--', '-'], []),
    (['16', ''], []),
]


def bash_completions(words):
    # compopt works only inside a completion bash itself started.
    script = ('compopt() { :; }; source "$1"; shift; complete -p ravelind-cli >/dev/null || exit 3; '
              'COMP_WORDS=(ravelind-cli "$@"); COMP_CWORD=$#; '
              'COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}; '
              '_ravelind_cli; printf "%s\\n" "${COMPREPLY[@]}"')
    run = subprocess.run(['bash', '--norc', '--noprofile', '-c', script, 'bash',
                          os.path.join(folder, 'ravelind-cli')] + words,
                         capture_output=True, text=True, check=False)
    if run.returncode != 0 or run.stderr:
        failures.append(f'bash {words}: status {run.returncode}, {run.stderr!r}')
    return [line for line in run.stdout.split('\n') if line]


for words, expected in BASH_CASES:
    check(f'bash {words}', bash_completions(words), expected)


class Zsh:
    """An interactive zsh on a pseudo-terminal, ravelind-cli a function that shows its
    arguments, so that what completion put on the line comes back when it runs."""

    def __init__(self):
        self.home = tempfile.mkdtemp()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ.update(TERM='vt100', HOME=self.home, LC_ALL='C.UTF-8')
            os.execvp('zsh', ['zsh', '-f', '-i'])
        self.seen = b''
        self.type(f"PS1='%% '; fpath=({folder} $fpath); autoload -Uz compinit; "
                  "compinit -u -D; ravelind-cli() { print -r -- \"ARGS<$*>\" }; print READY\n")
        self.expect(rb'\nREADY')

    def type(self, text):
        os.write(self.fd, text.encode())

    def expect(self, pattern, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            clean = re.sub(rb'\x1b\[[0-9;?]*[A-Za-z]|\x00', b'', self.seen)
            match = re.search(pattern, clean)
            if match:
                self.seen = b''
                return match
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    self.seen += os.read(self.fd, 65536)
                except OSError:
                    break
        failures.append(f'zsh: {pattern!r} did not appear in {self.seen[-400:]!r}')
        self.seen = b''
        return None

    def run(self, keys):
        """Types keys (tabs included) and Enter; the arguments the function saw."""
        for key in keys:
            self.type(key)
            time.sleep(0.3)
        self.type('\n')
        match = self.expect(rb'ARGS<([^>\r\n]*)>')
        return match.group(1).decode() if match else None

    def close(self):
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        shutil.rmtree(self.home, ignore_errors=True)


zsh = Zsh()
# zsh's convention for options that take a value: the name is completed with its '='.
check('zsh --or', zsh.run(['ravelind-cli --or', '\t', 'small']), '--order=small')
check('zsh --order s', zsh.run(['ravelind-cli --order s', '\t']), '--order small')
check('zsh --format=j', zsh.run(['ravelind-cli --format=j', '\t']), '--format=json')
check('zsh --coins', zsh.run(['ravelind-cli --coins 1,2,5,10,20,50,100,', '\t']),
      '--coins 1,2,5,10,20,50,100,200')
# An ambiguous value lists the choices under the line.
zsh.type('ravelind-cli --order ')
time.sleep(0.3)
zsh.type('\t')
if zsh.expect(rb'large +small') is not None:
    check('zsh after the listing', zsh.run(['l', '\t']), '--order large')
zsh.close()


def fish_completions(line):
    run = subprocess.run(['fish', '--no-config', '-c',
                          f'source {os.path.join(folder, "ravelind-cli.fish")}; '
                          f'complete -C "{line}"'],
                         capture_output=True, text=True, check=False)
    if run.returncode != 0 or run.stderr:
        failures.append(f'fish {line!r}: status {run.returncode}, {run.stderr!r}')
    return [entry.split('\t')[0] for entry in run.stdout.split('\n') if entry]


check('fish --or', fish_completions('ravelind-cli --or'), ['--order'])
check('fish --order', sorted(fish_completions('ravelind-cli --order ')), ['large', 'small'])
check('fish --format=', sorted(fish_completions('ravelind-cli --format=')),
      ['--format=csv', '--format=csv-locale', '--format=json', '--format=text'])
check('fish --coins 1,', fish_completions('ravelind-cli --coins 1,'),
      ['1,' + c for c in COINS[1:]])

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
