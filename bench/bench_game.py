#!/usr/bin/env python3
"""Throughput of quobble.guess_the_number() on a long input.

Feeds the game 200,000 lines that are not guesses (words, negative numbers,
blank lines, decimals, ...) followed by the lines "1" to "100", from a file
on standard input with standard output going to /dev/null, in a child
interpreter. The same game written in pure Python -- its own buffered reads
from fd 0, strict UTF-8 decoding per line, one os.write per message, the
same parse and the same unbiased draw -- runs the same way in a child of
the same interpreter. Both run several times, interleaved.

Each child also reports the time spent inside the game itself, so the table
shows both the whole child process (start-up included) and the game alone.
A third child makes only the write() calls that a game makes, one per line,
and nothing else: the floor under both games.

Environment: QUOBBLE_MODULE_DIR (directory holding quobble.abi3.so; default
build/ at the repository root), BENCH_ROUNDS (interleaved rounds; default 7),
BENCH_LINES (non-guess lines; default 200000).
"""

from __future__ import print_function

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MODULE_DIR = os.path.abspath(os.environ.get(
    "QUOBBLE_MODULE_DIR", os.path.join(HERE, os.pardir, "build")))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "7"))
NOISE_LINES = int(os.environ.get("BENCH_LINES", "200000"))
REQUIRED_SPEEDUP = 5.0

# Lines that are not guesses. None of them parses as a number after
# trimming, so the game answers each with the next prompt only.
NOT_GUESSES = [
    "hello", "-7", "   ", "42.0", "", "\t  \t", "forty-two", "0x2A",
    "+", "-", "++7", "1_000", "4 2", "4294967296", "abc def ghi", "-0",
    " twelve ", "\u00e9t\u00e9", "3.14159", "seven\r",
]

# The child that plays the module's game. It prints the seconds spent inside
# the call on stderr.
MODULE_CHILD = r"""
import sys, time
sys.path.insert(0, %r)
import quobble
start = time.perf_counter()
quobble.guess_the_number()
sys.stderr.write("%%r\n" %% (time.perf_counter() - start))
""" % MODULE_DIR

# The same game in pure Python, written the way one would write it to be
# fast without leaving the language.
PYTHON_CHILD = r"""
import os, random, re, sys, time

ACCEPTANCE_BOUND = 0xC7FFFFFF
GUESS = re.compile(r"\+?([0-9]+)\Z")
BLOCK = 8192


def say(data, write=os.write):
    while data:
        data = data[write(1, data):]


def draw_target():
    while True:
        product = random.getrandbits(32) * 100
        if (product & 0xFFFFFFFF) <= ACCEPTANCE_BOUND:
            return (product >> 32) + 1


def guess_the_number():
    say(b"Guess the number!\n")
    target = draw_target()
    buffer = b""
    begin = 0
    read = os.read
    while True:
        say(b"Please input your guess.\n")
        end = buffer.find(b"\n", begin)
        while end < 0:
            block = read(0, BLOCK)
            scanned = len(buffer) - begin
            buffer = buffer[begin:] + block
            begin = 0
            if not block:
                end = len(buffer) - 1
                break
            end = buffer.find(b"\n", scanned)
        line = buffer[begin:end + 1].decode("utf-8")
        begin = end + 1
        if not line:
            raise EOFError("EOF when reading a line")
        match = GUESS.match(line.strip())
        if match is None:
            continue
        guess = int(match.group(1))
        if guess > 0xFFFFFFFF:
            continue
        say(("You guessed: %d\n" % guess).encode("ascii"))
        if guess < target:
            say(b"Too small!\n")
        elif guess > target:
            say(b"Too big!\n")
        else:
            say(b"You win!\n")
            return


start = time.perf_counter()
guess_the_number()
sys.stderr.write("%r\n" % (time.perf_counter() - start))
"""

# Not a game: only the writes that every game must make, one write() of a
# prompt per input line, from a small C program when a compiler is at hand
# (else from Python, which adds its own call overhead). Both games pay at
# least this much; it bounds the speed-up any implementation can show over
# the pure Python one.
WRITES_C = r"""
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  static const char prompt[] = "Please input your guess.\n";
  long count = argc > 1 ? atol(argv[1]) : 0, i;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (i = 0; i < count; ++i)
    if (write(1, prompt, sizeof prompt - 1) < 0) return 1;
  clock_gettime(CLOCK_MONOTONIC, &end);
  fprintf(stderr, "%.9f\n", (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9);
  return 0;
}
"""

WRITES_PYTHON = r"""
import itertools, os, sys, time
count = int(sys.argv[1])
start = time.perf_counter()
write = os.write
prompt = b"Please input your guess.\n"
for _ in itertools.repeat(None, count):
    write(1, prompt)
sys.stderr.write("%r\n" % (time.perf_counter() - start))
"""


def writes_command(workdir, count):
    """(label, argv) of the child that only writes."""
    source = os.path.join(workdir, "writes.c")
    binary = os.path.join(workdir, "writes")
    with open(source, "w") as stream:
        stream.write(WRITES_C)
    for compiler in (os.environ.get("CC"), "cc", "gcc"):
        if not compiler or not shutil.which(compiler.split()[0]):
            continue
        result = subprocess.run(compiler.split() + ["-O2", source, "-o", binary],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if result.returncode == 0:
            return "write() only", [binary, str(count)]
    return "write() only*", [sys.executable, "-c", WRITES_PYTHON, str(count)]


IMPLEMENTATIONS = [("quobble", [sys.executable, "-c", MODULE_CHILD]),
                   ("pure Python", [sys.executable, "-c", PYTHON_CHILD])]


def write_input(path):
    with open(path, "wb") as stream:
        lines = []
        for i in range(NOISE_LINES):
            lines.append(NOT_GUESSES[(i * 7 + i // len(NOT_GUESSES)) % len(NOT_GUESSES)])
        lines.extend(str(n) for n in range(1, 101))
        stream.write(("\n".join(lines) + "\n").encode("utf-8"))
    return NOISE_LINES + 100


def run_child(command, input_path, stdout):
    """(wall seconds of the whole child, seconds inside the game, stdout)."""
    with open(input_path, "rb") as stdin:
        started = time.perf_counter()
        child = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE)
        output, errors = child.communicate()
        wall = time.perf_counter() - started
    if child.returncode != 0:
        sys.stderr.write(errors.decode("utf-8", "replace"))
        sys.exit("bench_game: child exited with status %d" % child.returncode)
    return wall, float(errors.decode("ascii").split()[-1]), output


def expected_dialogue(input_path, target):
    """What the game must write for this input when the number is `target`."""
    parts = ["Guess the number!\n"]
    with open(input_path, "rb") as stream:
        for raw in stream:
            parts.append("Please input your guess.\n")
            text = raw.decode("utf-8").strip()
            if text.startswith("+"):
                text = text[1:]
            if not text or any(c not in "0123456789" for c in text) or int(text) > 0xFFFFFFFF:
                continue
            guess = int(text)
            parts.append("You guessed: %d\n" % guess)
            if guess == target:
                parts.append("You win!\n")
                break
            parts.append("Too small!\n" if guess < target else "Too big!\n")
    return "".join(parts).encode("ascii")


def check_dialogues(input_path):
    """Both games must write the very same dialogue for their target."""
    for name, command in IMPLEMENTATIONS:
        _, _, output = run_child(command, input_path, subprocess.PIPE)
        tail = output[-64:].decode("ascii", "replace").splitlines()
        target = int(tail[-2].rsplit(" ", 1)[-1]) if len(tail) >= 2 else None
        if target is None or output != expected_dialogue(input_path, target):
            sys.exit("bench_game: %s wrote an unexpected dialogue" % name)


def main():
    started = time.time()
    print("Python %s (%s)" % (sys.version.split()[0], sys.executable))
    print("quobble from %s" % MODULE_DIR)
    workdir = tempfile.mkdtemp(prefix="quobble-bench-game-")
    try:
        input_path = os.path.join(workdir, "input.txt")
        lines = write_input(input_path)
        print("input: %d lines that are not guesses, then \"1\" to \"100\" (%d bytes)"
              % (NOISE_LINES, os.path.getsize(input_path)))
        check_dialogues(input_path)
        floor_label, floor_command = writes_command(workdir, lines)
        children = IMPLEMENTATIONS + [(floor_label, floor_command)]
        walls = dict((name, []) for name, _ in children)
        games = dict((name, []) for name, _ in children)
        with open(os.devnull, "wb") as devnull:
            for round_index in range(ROUNDS):
                shift = round_index % len(children)
                order = children[shift:] + children[:shift]
                for name, command in order:
                    wall, game, _ = run_child(command, input_path, devnull)
                    walls[name].append(wall)
                    games[name].append(game)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    print()
    print("%d interleaved rounds; the game reads up to %d lines (the target decides "
          "where it stops)" % (ROUNDS, lines))
    print("%-13s%14s%14s%14s%14s%16s" % ("", "child median", "child min", "game median",
                                         "game min", "lines/s (game)"))
    for name, _ in children:
        game_median = statistics.median(games[name])
        print("%-13s%13.3fs%13.3fs%13.3fs%13.3fs%16s" % (
            name, statistics.median(walls[name]), min(walls[name]), game_median,
            min(games[name]), "{:,.0f}".format(lines / game_median)))
    child_ratio = statistics.median(walls["pure Python"]) / statistics.median(walls["quobble"])
    game_ratio = statistics.median(games["pure Python"]) / statistics.median(games["quobble"])
    print("%-13s%13.1fx%14s%13.1fx" % ("speed-up", child_ratio, "", game_ratio))
    print()
    floor = statistics.median(games[floor_label])
    if floor_label.endswith("*"):
        print("* no C compiler: the writes are made from a Python loop, which adds its "
              "own call overhead")
    print("Every message is one write() to fd 1 in both games; %d such writes alone take "
          "%.3f s (%.2f us each)," % (lines, floor, floor / lines * 1e6))
    print("%.0f%% of the module's game time. Above this floor no implementation can be "
          "more than %.1fx faster than the pure Python game on this machine."
          % (100.0 * floor / statistics.median(games["quobble"]),
             statistics.median(games["pure Python"]) / floor))
    print()
    for label, ratio in (("whole child process", child_ratio), ("game alone", game_ratio)):
        print("%s quobble is at least %.0fx faster than pure Python (%s, medians): %.1fx"
              % ("PASS" if ratio >= REQUIRED_SPEEDUP else "FAIL", REQUIRED_SPEEDUP, label, ratio))
    print("(%.1f s)" % (time.time() - started))


if __name__ == "__main__":
    main()
