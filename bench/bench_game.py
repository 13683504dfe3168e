#!/usr/bin/env python3
"""Cost of a turn of quobble.guess_the_number() on a long input.

Feeds the game 200,000 lines that are not guesses (words, negative numbers,
blank lines, decimals, ...) followed by the lines "1" to "100", from a file
on standard input with standard output going to /dev/null, in a child
interpreter. Beside it, in children of the same interpreter and on the same
input:

  C twin       the same turn written plainly in C (game_reference.c,
               compiled at run time against this interpreter's headers with
               the module's limited API): the locks, one write() per
               message, a 64 KiB read-ahead buffer, the UTF-8 check, the
               trim and the parse;
  pure Python  the same game in pure Python -- its own buffered reads from
               fd 0, strict UTF-8 decoding per line, one os.write per
               message, the same parse and the same unbiased draw.

All run several times, interleaved. The verdict is the module's turn
against its C twin's: within LIMIT_VS_TWIN, by the median of the per-round
ratios of the time inside the game.

Each child also reports the time spent inside the game itself, so the table
shows both the whole child process (start-up included) and the game alone.
A third child makes only the write() calls that a game makes, one per line,
and nothing else: the floor under both games.

With --instructions it also counts, under valgrind's callgrind, the
instructions of one turn of the module and of its twin (the difference of
two runs over inputs of different length that end without a guess): a
figure that does not move with the load of the machine.

Environment: QUOBBLE_MODULE_DIR (directory holding quobble.abi3.so; default
build/ at the repository root), CC (compiler; default cc), BENCH_ROUNDS
(interleaved rounds; default 7), BENCH_LINES (non-guess lines; default
200000).
"""

from __future__ import print_function

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_sum import HERE, LIMITED_API, MODULE_DIR, find_compiler, python_include_dir

TWIN_SOURCE = os.path.join(HERE, "game_reference.c")
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "7"))
NOISE_LINES = int(os.environ.get("BENCH_LINES", "200000"))
LIMIT_VS_TWIN = 1.10

# Lines that are not guesses. None of them parses as a number after
# trimming, so the game answers each with the next prompt only.
NOT_GUESSES = [
    "hello", "-7", "   ", "42.0", "", "\t  \t", "forty-two", "0x2A",
    "+", "-", "++7", "1_000", "4 2", "4294967296", "abc def ghi", "-0",
    " twelve ", "\u00e9t\u00e9", "3.14159", "seven\r",
]

# The child that plays the game of a compiled module: its directory and
# name are the arguments. It prints the seconds spent inside the call on
# stderr. An input that ends without the winning guess ends the game with
# EOFError, as it would in the module; that is how the instruction counts
# end their games.
COMPILED_CHILD = r"""
import importlib, sys, time
sys.path.insert(0, sys.argv[1])
game = importlib.import_module(sys.argv[2]).guess_the_number
start = time.perf_counter()
try:
    game()
except EOFError:
    pass
sys.stderr.write("%r\n" % (time.perf_counter() - start))
"""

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


def build_twin(workdir):
    """The directory holding the C twin, game_reference.*.so."""
    output = os.path.join(workdir, "game_reference.so")
    command = find_compiler() + [
        "-O2", "-shared", "-fPIC", "-Wall", "-DPy_LIMITED_API=" + LIMITED_API,
        "-I", python_include_dir(), TWIN_SOURCE, "-o", output, "-lpthread",
    ]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.stdout.write(result.stdout.decode("utf-8", "replace"))
        sys.exit("bench_game: building the C twin failed: %s" % " ".join(command))
    return workdir


def implementations(workdir):
    return [("quobble", [sys.executable, "-c", COMPILED_CHILD, MODULE_DIR, "quobble"]),
            ("C twin", [sys.executable, "-c", COMPILED_CHILD, build_twin(workdir), "game_reference"]),
            ("pure Python", [sys.executable, "-c", PYTHON_CHILD])]


def write_input(path, noise_lines=NOISE_LINES, guesses=True):
    with open(path, "wb") as stream:
        lines = []
        for i in range(noise_lines):
            lines.append(NOT_GUESSES[(i * 7 + i // len(NOT_GUESSES)) % len(NOT_GUESSES)])
        if guesses:
            lines.extend(str(n) for n in range(1, 101))
        stream.write(("\n".join(lines) + "\n").encode("utf-8"))
    return noise_lines + (100 if guesses else 0)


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


def check_dialogues(input_path, children):
    """Every game must write the very same dialogue for its target."""
    for name, command in children:
        _, _, output = run_child(command, input_path, subprocess.PIPE)
        tail = output[-64:].decode("ascii", "replace").splitlines()
        target = int(tail[-2].rsplit(" ", 1)[-1]) if len(tail) >= 2 else None
        if target is None or output != expected_dialogue(input_path, target):
            sys.exit("bench_game: %s wrote an unexpected dialogue" % name)


def per_round_ratios(numerators, denominators):
    return [n / d for n, d in zip(numerators, denominators)]


def quantile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def instructions(workdir, command, input_path):
    """Instructions that callgrind counts for a whole child run on `input_path`."""
    output = os.path.join(workdir, "callgrind.out")
    environment = dict(os.environ)
    environment["PYTHONHASHSEED"] = "0"  # the same dictionaries every run
    with open(input_path, "rb") as stdin, open(os.devnull, "wb") as devnull:
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + output] + command,
            stdin=stdin, stdout=devnull, stderr=subprocess.PIPE, env=environment)
    if result.returncode == 0:
        for line in result.stderr.decode("utf-8", "replace").splitlines():
            if "Collected :" in line:
                return int(line.split(":")[-1])
    sys.exit("bench_game: callgrind run failed:\n" + result.stderr.decode("utf-8", "replace"))


def report_instructions(workdir, children):
    """Instructions per turn of the compiled games: the difference of two
    inputs of lines that are not guesses, each ending the game at the end of
    input. True when the module is within LIMIT_VS_TWIN of its twin."""
    if not shutil.which("valgrind"):
        print("valgrind not found: no instruction counts")
        return True
    short, long_ = 2000, 22000
    inputs = {}
    for count in (short, long_):
        inputs[count] = os.path.join(workdir, "noise-%d.txt" % count)
        write_input(inputs[count], count, guesses=False)
    counts = {}
    for name, command in children:
        if name in ("quobble", "C twin"):
            counts[name] = (instructions(workdir, command, inputs[long_])
                            - instructions(workdir, command, inputs[short])) / float(long_ - short)
    ratio = counts["quobble"] / counts["C twin"]
    print("Instructions per turn under callgrind (%d lines minus %d, system calls not counted): "
          "quobble %.0f, C twin %.0f, ratio %.3f" % (long_, short, counts["quobble"], counts["C twin"], ratio))
    ok = ratio <= LIMIT_VS_TWIN
    print("%s by instructions: quobble's turn <= %.2f x the C twin's (%.3f)"
          % ("PASS" if ok else "FAIL", LIMIT_VS_TWIN, ratio))
    return ok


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
        games_played = implementations(workdir)
        check_dialogues(input_path, games_played)
        floor_label, floor_command = writes_command(workdir, lines)
        children = games_played + [(floor_label, floor_command)]
        walls = dict((name, []) for name, _ in children)
        games = dict((name, []) for name, _ in children)
        with open(os.devnull, "wb") as devnull:
            for round_index in range(ROUNDS):
                # Rotate the order so that no child always runs first.
                shift = round_index % len(children)
                order = children[shift:] + children[:shift]
                for name, command in order:
                    wall, game, _ = run_child(command, input_path, devnull)
                    walls[name].append(wall)
                    games[name].append(game)
        counted_ok = True
        if "--instructions" in sys.argv[1:]:
            print()
            counted_ok = report_instructions(workdir, games_played)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    print()
    print("%d interleaved rounds; the game reads up to %d lines (the target decides "
          "where it stops)" % (ROUNDS, lines))
    print("%-13s%14s%14s%14s%14s%14s" % ("", "child median", "child min", "game median",
                                         "game min", "ns/turn"))
    for name, _ in children:
        game_median = statistics.median(games[name])
        print("%-13s%13.3fs%13.3fs%13.3fs%13.3fs%14.0f" % (
            name, statistics.median(walls[name]), min(walls[name]), game_median,
            min(games[name]), game_median / lines * 1e9))
    print()
    floor = statistics.median(games[floor_label])
    if floor_label.endswith("*"):
        print("* no C compiler: the writes are made from a Python loop, which adds its "
              "own call overhead")
    print("Every message is one write() to fd 1 in every game; %d such writes alone take "
          "%.3f s (%.0f ns each), %.0f%% of the module's game time."
          % (lines, floor, floor / lines * 1e9, 100.0 * floor / statistics.median(games["quobble"])))
    # Each round runs every child back to back, so the ratio within a round
    # sees the same load of the machine; the verdict is the median of those.
    to_twin = per_round_ratios(games["quobble"], games["C twin"])
    python_speedup = per_round_ratios(games["pure Python"], games["quobble"])
    print("quobble / C twin (game alone, median of the per-round ratios [quartiles]): "
          "%.3f [%.3f-%.3f]" % (statistics.median(to_twin), quantile(to_twin, 0.25),
                                quantile(to_twin, 0.75)))
    print("pure Python / quobble (game alone, the same): %.1fx" % statistics.median(python_speedup))
    timed_ok = statistics.median(to_twin) <= LIMIT_VS_TWIN
    print()
    print("%s quobble's turn <= %.2f x the C twin's (game alone, medians): %.3f"
          % ("PASS" if timed_ok else "FAIL", LIMIT_VS_TWIN, statistics.median(to_twin)))
    print("overall: %s (%.1f s)" % ("PASS" if timed_ok and counted_ok else "FAIL",
                                    time.time() - started))


if __name__ == "__main__":
    main()
