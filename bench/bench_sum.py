#!/usr/bin/env python3
"""Per-call cost of quobble.sum_as_string.

Compares, in one process and interleaved, quobble.sum_as_string with

  hand-written   the same function written by hand in C (sum_reference.c):
                 tuple items, keyword names matched by their UTF-8 bytes,
                 ints converted one by one, digits formatted on the stack;
  ParseTuple     the same function parsing with PyArg_ParseTupleAndKeywords;
  pure Python    str((a + b) & 0xFFFFFFFFFFFFFFFF) in a def.

Both C versions are compiled at run time against the running interpreter's
headers with the same limited API as the module. Prints per-call times for
several call shapes, the ratios, PASS/FAIL lines for the targets, and a
check that a successful call allocates nothing but its result.

With --instructions it also counts, under valgrind's callgrind, the
instructions that one call of each C version takes (interpreter included):
a figure that does not move with the load of the machine.

Environment: QUOBBLE_MODULE_DIR (directory holding quobble.abi3.so; default
build/ at the repository root), CC (compiler; default cc), BENCH_REPEAT
(number of interleaved rounds; default 150).
"""

from __future__ import print_function

import gc
import importlib
import os
import shutil
import statistics
import subprocess
import sys
import sysconfig
import tempfile
import time
import timeit
import tracemalloc

HERE = os.path.dirname(os.path.abspath(__file__))
MODULE_DIR = os.path.abspath(os.environ.get(
    "QUOBBLE_MODULE_DIR", os.path.join(HERE, os.pardir, "build")))
REFERENCE_SOURCE = os.path.join(HERE, "sum_reference.c")
LIMITED_API = "0x03060000"

MAX = 2 ** 64 - 1

# (label, statement); `f` is the function under test, `M` is 2**64 - 1.
SHAPES = [
    ("f(1, 2)", "f(1, 2)"),
    ("f(a=1, b=2)", "f(a=1, b=2)"),
    ("f(1, b=2)", "f(1, b=2)"),
    ("f(M, M)", "f(M, M)"),
]

REPEAT = int(os.environ.get("BENCH_REPEAT", "150"))
TARGET_SECONDS = 0.004      # length of one timed batch
LIMIT_VS_HANDWRITTEN = 1.10


def python_sum(a, b):
    return str((a + b) & 0xFFFFFFFFFFFFFFFF)


def find_compiler():
    for name in (os.environ.get("CC"), "cc", "gcc"):
        if name and shutil.which(name.split()[0]):
            return name.split()
    sys.exit("bench_sum: no C compiler (cc or gcc) found")


def python_include_dir():
    for candidate in (sysconfig.get_paths().get("include"),
                      sysconfig.get_config_var("INCLUDEPY")):
        if candidate and os.path.exists(os.path.join(candidate, "Python.h")):
            return candidate
    sys.exit("bench_sum: Python.h of this interpreter not found")


def build_reference(workdir, module_name, use_argparse):
    output = os.path.join(workdir, module_name + ".so")
    command = find_compiler() + [
        "-O2", "-shared", "-fPIC", "-Wall",
        "-DPy_LIMITED_API=" + LIMITED_API,
        "-DSUM_MODULE=" + module_name,
        "-I", python_include_dir(),
        REFERENCE_SOURCE, "-o", output,
    ]
    if use_argparse:
        command.insert(-3, "-DSUM_USE_ARGPARSE")
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.stdout.write(result.stdout.decode("utf-8", "replace"))
        sys.exit("bench_sum: building %s failed: %s" % (module_name, " ".join(command)))
    return importlib.import_module(module_name)


def load_implementations(workdir):
    sys.path.insert(0, MODULE_DIR)
    try:
        import quobble
    except ImportError as error:
        sys.exit("bench_sum: cannot import quobble from %s: %s" % (MODULE_DIR, error))
    sys.path.insert(0, workdir)
    handwritten = build_reference(workdir, "sum_handwritten", False)
    argparse_version = build_reference(workdir, "sum_argparse", True)
    return [
        ("quobble", quobble.sum_as_string),
        ("hand-written", handwritten.sum),
        ("ParseTuple", argparse_version.sum),
        ("pure Python", python_sum),
    ]


def check_results(implementations):
    for label, statement in SHAPES:
        results = set()
        for name, function in implementations:
            results.add(eval(statement, {"f": function, "M": MAX}))
        if len(results) != 1:
            sys.exit("bench_sum: implementations disagree on %s: %r" % (label, results))


def batch_size(timer):
    number = 1
    while True:
        if timer.timeit(number) >= TARGET_SECONDS / 4:
            return max(1, int(number * TARGET_SECONDS / timer.timeit(number)))
        number *= 2


def measure(implementations):
    """Per-call seconds: {(shape, implementation): [one figure per round]}."""
    timers = {}
    numbers = {}
    for label, statement in SHAPES:
        for name, function in implementations:
            timers[label, name] = timeit.Timer(statement, globals={"f": function, "M": MAX})
        # One batch size per shape, taken from the slowest implementation,
        # so that every implementation runs the very same loop.
        numbers[label] = min(batch_size(timers[label, name]) for name, _ in implementations)
    empty = timeit.Timer("pass")
    samples = dict((key, []) for key in timers)
    overhead = []
    names = [name for name, _ in implementations]
    for round_index in range(REPEAT):
        # Rotate the order so that no implementation always runs first.
        shift = round_index % len(names)
        order = names[shift:] + names[:shift]
        for label, _ in SHAPES:
            number = numbers[label]
            for name in order:
                samples[label, name].append(timers[label, name].timeit(number) / number)
        overhead.append(empty.timeit(100000) / 100000)
    return samples, overhead


def ns(seconds):
    return seconds * 1e9


def quantile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def report_times(implementations, samples, overhead):
    names = [name for name, _ in implementations]
    print("Per-call time in ns (%d interleaved rounds; min / median; "
          "empty loop overhead %.1f ns)" % (REPEAT, ns(min(overhead))))
    header = "%-13s" % "shape" + "".join("%20s" % name for name in names)
    print(header)
    print("-" * len(header))
    for label, _ in SHAPES:
        row = "%-13s" % label
        for name in names:
            values = samples[label, name]
            row += "%20s" % ("%.1f / %.1f" % (ns(min(values)), ns(statistics.median(values))))
        print(row)
    print()
    # Each round times every implementation back to back, so the ratio
    # within a round sees the same load of the machine; the median over the
    # rounds is what the targets are judged on.
    print("Ratios of quobble to each: median of the per-round ratios [quartiles]")
    others = ("hand-written", "ParseTuple", "pure Python")
    print("%-13s" % "shape" + "".join("%24s" % ("quobble/" + other) for other in others))
    verdicts = []
    for label, _ in SHAPES:
        module = samples[label, "quobble"]
        row = "%-13s" % label
        ratios = {}
        for other in others:
            per_round = [m / o for m, o in zip(module, samples[label, other])]
            ratios[other] = statistics.median(per_round)
            row += "%24s" % ("%.3f [%.3f-%.3f]" % (ratios[other], quantile(per_round, 0.25),
                                                    quantile(per_round, 0.75)))
        print(row)
        verdicts.append((label, ratios))
    print()
    passed = True
    for label, ratios in verdicts:
        ok = ratios["hand-written"] <= LIMIT_VS_HANDWRITTEN
        passed = passed and ok
        print("%s quobble <= %.2f x hand-written on %-12s (%.3f)"
              % ("PASS" if ok else "FAIL", LIMIT_VS_HANDWRITTEN, label, ratios["hand-written"]))
    for label, ratios in verdicts:
        ok = ratios["ParseTuple"] < 1.0
        passed = passed and ok
        print("%s quobble < ParseTuple on %-12s (%.3f)"
              % ("PASS" if ok else "FAIL", label, ratios["ParseTuple"]))
    return passed


ALLOCATION_SHAPES = [
    # Results of more than one character: one-character strings are shared
    # by the interpreter and would hide the result's own allocation.
    ("f(A, B)", "f(A, B)"),
    ("f(a=A, b=B)", "f(a=A, b=B)"),
    ("f(A, b=B)", "f(A, b=B)"),
    ("f(M, M)", "f(M, M)"),
]


def make_loops(statement):
    source = ("def kept(f, M, A, B, out, indices):\n"
              "    for i in indices:\n"
              "        out[i] = %s\n"
              "def dropped(f, M, A, B, indices):\n"
              "    for i in indices:\n"
              "        %s\n" % (statement, statement))
    namespace = {}
    exec(source, namespace)
    return namespace["kept"], namespace["dropped"]


def loop_alone(*args):
    return args[-1]


def allocation_figures(function, statement, calls):
    """(blocks kept per call with results kept, blocks per call with results
    dropped, bytes allocated and freed again within the calls)."""
    kept, dropped = make_loops(statement)
    args = (function, MAX, 10 ** 6, 2)
    indices = list(range(calls))
    out = [None] * calls
    kept(*(args + (out, indices)))          # warm up caches and free lists
    dropped(*(args + (indices,)))
    gc.collect()
    gc.disable()
    try:
        out = [None] * calls
        before = sys.getallocatedblocks()
        kept(*(args + (out, indices)))
        blocks_kept = sys.getallocatedblocks() - before
        del out
        before = sys.getallocatedblocks()
        dropped(*(args + (indices,)))
        blocks_dropped = sys.getallocatedblocks() - before
        out = [None] * calls
        tracemalloc.start()
        kept(*(args + (out, indices)))
        current, peak = tracemalloc.get_traced_memory()
        tracemalloc.stop()
        del out
    finally:
        gc.enable()
    return blocks_kept / float(calls), blocks_dropped / float(calls), peak - current


def report_allocations(implementations):
    chosen = [(name, function) for name, function in implementations
              if name in ("quobble", "hand-written")]
    calls = 20000
    print()
    print("Allocations on the success path (%d calls, A = 10**6, B = 2)" % calls)
    print("%-13s%-14s%16s%18s%20s" % ("shape", "function", "blocks/call kept",
                                      "blocks/call drop", "transient bytes"))
    # What the measuring loop itself shows, with no function call at all.
    kept, dropped, transient = allocation_figures(loop_alone, "A", calls)
    print("%-13s%-14s%16.3f%18.3f%20d" % ("A", "(loop alone)", kept, dropped, transient))
    passed = True
    for label, statement in ALLOCATION_SHAPES:
        figures = {}
        for name, function in chosen:
            figures[name] = allocation_figures(function, statement, calls)
            kept, dropped, transient = figures[name]
            print("%-13s%-14s%16.3f%18.3f%20d" % (label, name, kept, dropped, transient))
        module = figures["quobble"]
        reference = figures["hand-written"]
        # The result is one block; whatever else the interpreter allocates
        # for the call itself (a keyword dictionary) the hand-written
        # function sees as well.
        ok = (abs(module[0] - 1.0) < 0.01 and abs(module[1]) < 0.01
              and module[2] <= reference[2])
        passed = passed and ok
    print("%s successful calls allocate nothing but the result "
          "(one block kept per call, none left when dropped, no more transient "
          "memory than the hand-written function)" % ("PASS" if passed else "FAIL"))
    return passed


# A child run under callgrind: loads one implementation and calls it in a
# loop of the given length.
COUNTING_CHILD = r"""
import importlib, sys
module_dir, work_dir, module_name, attribute, statement, calls = sys.argv[1:]
sys.path[:0] = [module_dir, work_dir]
f = getattr(importlib.import_module(module_name), attribute)
M = 2 ** 64 - 1
namespace = {}
exec("def loop(f, M, n):\n    for _ in range(n):\n        %s\n" % statement, namespace)
namespace["loop"](f, M, int(calls))
"""

COUNTED = [("quobble", "quobble", "sum_as_string"),
           ("hand-written", "sum_handwritten", "sum"),
           ("ParseTuple", "sum_argparse", "sum")]


def instructions(workdir, module_name, attribute, statement, calls):
    output = os.path.join(workdir, "callgrind.out")
    environment = dict(os.environ)
    environment["PYTHONHASHSEED"] = "0"  # the same dictionaries every run
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + output,
         sys.executable, "-S", "-c", COUNTING_CHILD, MODULE_DIR, workdir, module_name, attribute,
         statement, str(calls)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
    if result.returncode == 0:
        for line in result.stderr.decode("utf-8", "replace").splitlines():
            if "Collected :" in line:
                return int(line.split(":")[-1])
    sys.exit("bench_sum: callgrind run failed:\n" + result.stderr.decode("utf-8", "replace"))


def report_instructions(workdir):
    """Instructions per call: the difference of two loop lengths."""
    if not shutil.which("valgrind"):
        print("valgrind not found: no instruction counts")
        return True
    short, long_ = 2000, 12000
    print()
    print("Instructions per call under callgrind (loop of %d minus loop of %d calls, "
          "interpreter included)" % (long_, short))
    print("%-13s" % "shape" + "".join("%14s" % name for name, _, _ in COUNTED)
          + "%22s%20s" % ("quobble/hand-written", "quobble/ParseTuple"))
    passed = True
    for label, statement in SHAPES:
        counts = {}
        for name, module_name, attribute in COUNTED:
            counts[name] = (instructions(workdir, module_name, attribute, statement, long_)
                            - instructions(workdir, module_name, attribute, statement, short)
                            ) / float(long_ - short)
        to_handwritten = counts["quobble"] / counts["hand-written"]
        to_argparse = counts["quobble"] / counts["ParseTuple"]
        passed = passed and to_handwritten <= LIMIT_VS_HANDWRITTEN and to_argparse < 1.0
        print("%-13s" % label + "".join("%14.0f" % counts[name] for name, _, _ in COUNTED)
              + "%22.3f%20.3f" % (to_handwritten, to_argparse))
    print("%s by instructions: quobble <= %.2f x hand-written and < ParseTuple on every shape"
          % ("PASS" if passed else "FAIL", LIMIT_VS_HANDWRITTEN))
    return passed


def main():
    started = time.time()
    print("Python %s (%s)" % (sys.version.split()[0], sys.executable))
    workdir = tempfile.mkdtemp(prefix="quobble-bench-sum-")
    try:
        implementations = load_implementations(workdir)
        print("quobble from %s" % sys.modules["quobble"].__file__)
        check_results(implementations)
        samples, overhead = measure(implementations)
        print()
        speed_ok = report_times(implementations, samples, overhead)
        allocation_ok = report_allocations(implementations)
        counted_ok = True
        if "--instructions" in sys.argv[1:]:
            counted_ok = report_instructions(workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print()
    print("overall: %s (%.1f s)" % ("PASS" if speed_ok and allocation_ok and counted_ok
                                    else "FAIL", time.time() - started))


if __name__ == "__main__":
    main()
