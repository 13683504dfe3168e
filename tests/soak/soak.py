"""Soak: every path of sum_as_string and every way a game ends, 100,000
times each, must not make the memory that tracemalloc traces, or the
process's resident size, grow beyond a small fixed slack.

Run by hand after a build, with any interpreter:

    python3 tests/soak/soak.py [--rounds N] [--module-dir DIR]

sum_as_string runs in this process. A game talks to the process's own file
descriptors 0 and 1, so each ending runs in a child process whose standard
input is a pipe (or /dev/null) and whose standard output is /dev/null (or
/dev/full), playing one game after another; the module's read-ahead buffer
lives on from one game to the next. Standard error of the children, and of
this process while failures repeat, goes to /dev/null: every internal
failure writes a report there.
"""

import argparse
import gc
import json
import os
import subprocess
import sys
import threading
import time
import tracemalloc

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS_DIR = os.path.join(HERE, os.pardir, "python")
WARM_UP = 1000
TRACED_SLACK = 32 * 1024
RESIDENT_SLACK = 1024 * 1024


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def soak(call, rounds):
    """Calls `call` WARM_UP times, then `rounds` times under measurement.
    Returns the outcomes that occurred (with counts) and the figures."""
    outcomes = {}

    def run(count):
        for _ in range(count):
            try:
                outcome = type(call()).__name__
            except BaseException as error:  # noqa: B902 - outcomes are counted, not judged here
                outcome = type(error).__name__
            outcomes[outcome] = outcomes.get(outcome, 0) + 1

    run(WARM_UP)
    gc.collect()
    traced_start, resident_start = tracemalloc.get_traced_memory()[0], resident_bytes()
    started = time.monotonic()
    run(rounds)
    seconds = time.monotonic() - started
    gc.collect()
    traced_end, resident_end = tracemalloc.get_traced_memory()[0], resident_bytes()
    return {"outcomes": outcomes, "seconds": seconds,
            "traced": [traced_start, traced_end], "resident": [resident_start, resident_end]}


# ---------------------------------------------------------------- sum_as_string

def sum_cases():
    from paths import sum_paths
    import quobble

    paths, _ = sum_paths(quobble.sum_as_string)
    return [(path.name, path.call, path.outcome.__name__) for path in paths]


def soak_sum(rounds):
    results = []
    # Unraisable reports (a key whose str() fails) and the reports of
    # resumed failures go to fd 2 and sys.excepthook; both are silenced.
    saved_fd = os.dup(2)
    null_fd = os.open(os.devnull, os.O_WRONLY)
    saved_hooks = sys.excepthook, getattr(sys, "unraisablehook", None)
    sys.excepthook = lambda *exc_info: None
    if saved_hooks[1] is not None:
        sys.unraisablehook = lambda report: None
    os.dup2(null_fd, 2)
    tracemalloc.start()
    try:
        for name, call, expected in sum_cases():
            result = soak(call, rounds)
            result.update(name="sum_as_string: " + name, expected=expected)
            results.append(result)
    finally:
        tracemalloc.stop()
        os.dup2(saved_fd, 2)
        sys.excepthook = saved_hooks[0]
        if saved_hooks[1] is not None:
            sys.unraisablehook = saved_hooks[1]
    return results


# ------------------------------------------------------------------------ games

GAME_CHILD = r"""
import json, os, sys, tracemalloc
sys.path[:0] = [sys.argv[1], sys.argv[2], sys.argv[3]]
import quobble, soak
rounds, result_fd = int(sys.argv[4]), int(sys.argv[5])
tracemalloc.start()
result = soak.soak(quobble.guess_the_number, rounds)
os.write(result_fd, json.dumps(result).encode())
"""

# Ending: (what stdin gives, repeated for ever or None for /dev/null,
#          where stdout goes, the outcome)
GAME_ENDINGS = [
    # The numbers 1 to 100 hit any target; what is left of them after a win
    # is read by the next game.
    ("won", "".join("%d\n" % n for n in range(1, 101)).encode(), os.devnull, "NoneType"),
    ("end of input", None, os.devnull, "EOFError"),
    ("input not UTF-8", b"\xff\n", os.devnull, "InternalFailure"),
    ("standard output full", None, "/dev/full", "InternalFailure"),
]


def feed(pipe, chunk):
    block = chunk * max(1, 65536 // len(chunk))
    try:
        while True:
            pipe.write(block)
    except (BrokenPipeError, ValueError, OSError):
        pass


def soak_game(name, chunk, stdout_path, expected, rounds, module_dir):
    result_read, result_write = os.pipe()
    with open(stdout_path, "wb") as stdout, open(os.devnull, "wb") as stderr:
        child = subprocess.Popen(
            [sys.executable, "-c", GAME_CHILD, module_dir, TESTS_DIR, HERE, str(rounds), str(result_write)],
            stdin=subprocess.PIPE if chunk is not None else subprocess.DEVNULL,
            stdout=stdout, stderr=stderr, pass_fds=[result_write])
    os.close(result_write)
    feeder = None
    if chunk is not None:
        feeder = threading.Thread(target=feed, args=(child.stdin, chunk), daemon=True)
        feeder.start()
    with os.fdopen(result_read, "rb") as results:
        text = results.read()
    child.wait()
    if child.stdin is not None:
        child.stdin.close()
    if child.returncode != 0 or not text:
        raise SystemExit("the %r child failed with status %d" % (name, child.returncode))
    result = json.loads(text.decode())
    # The outcome of a won game is None.
    result.update(name="game: " + name, expected=expected)
    return result


# ------------------------------------------------------------------------ main

def mib(value):
    return "%.2f" % (value / 1048576.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=100000)
    parser.add_argument("--module-dir", default=os.environ.get(
        "QUOBBLE_MODULE_DIR", os.path.join(HERE, os.pardir, os.pardir, "build")))
    args = parser.parse_args()
    module_dir = os.path.abspath(args.module_dir)
    os.environ["QUOBBLE_MODULE_DIR"] = module_dir
    sys.path[:0] = [module_dir, TESTS_DIR]
    os.environ.pop("QUOBBLE_BACKTRACE", None)

    started = time.monotonic()
    print("quobble soak: %d calls per path after %d to warm up, Python %s"
          % (args.rounds, WARM_UP, sys.version.split()[0]))
    print("slack: traced %d KiB, resident %d KiB" % (TRACED_SLACK // 1024, RESIDENT_SLACK // 1024))
    results = soak_sum(args.rounds)
    for ending in GAME_ENDINGS:
        results.append(soak_game(*ending, rounds=args.rounds, module_dir=module_dir))

    failures = 0
    print("%-52s %8s %21s %21s  %s" % ("path", "seconds", "traced KiB start/end",
                                        "resident MiB start/end", "verdict"))
    for result in results:
        traced, resident = result["traced"], result["resident"]
        problems = []
        if set(result["outcomes"]) != {result["expected"]}:
            problems.append("outcomes %r" % result["outcomes"])
        if traced[1] - traced[0] > TRACED_SLACK:
            problems.append("traced memory grew by %d bytes" % (traced[1] - traced[0]))
        if resident[1] - resident[0] > RESIDENT_SLACK:
            problems.append("resident size grew by %d bytes" % (resident[1] - resident[0]))
        failures += bool(problems)
        print("%-52s %8.1f %10.1f/%10.1f %10s/%10s  %s" % (
            result["name"], result["seconds"], traced[0] / 1024.0, traced[1] / 1024.0,
            mib(resident[0]), mib(resident[1]), "; ".join(problems) or "steady"))
    print("%d paths, %d not steady, %.0f s in all" % (len(results), failures, time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
