"""sum_as_string leaves nothing behind: every success and error path, run a
few thousand times, keeps the reference counts of the objects it was given
and does not make the traced memory grow."""

import ast
import gc
import sys
import unittest

try:
    import tracemalloc
except ImportError:  # PyPy
    tracemalloc = None

import support
from paths import sum_paths as every_sum_path
import quobble

sum_as_string = quobble.sum_as_string
ROUNDS = 1000
MEMORY_SLACK = 8192


class Sink(object):
    def write(self, text):
        return len(text)

    def flush(self):
        pass


def run_rounds(cases, rounds, catch):
    """Runs every case `rounds` times; returns the cases whose outcome (the
    result's type or the exception's class) was not the expected one."""
    wrong = []
    for _ in range(rounds):
        for index, (call, expected) in enumerate(cases):
            try:
                outcome = type(call())
            except catch as error:
                outcome = type(error)
            if outcome is not expected and len(wrong) < 10:
                wrong.append((index, outcome.__name__, expected.__name__))
    return wrong


def measure(cases, objects, rounds=ROUNDS, batches=3, catch=Exception):
    """Runs a warm-up batch and then `batches` measured ones, with unraisable
    reports and sys.stderr silenced. Returns the wrong outcomes, the
    reference counts of `objects` after the warm-up and at the end, and the
    growth of traced memory over each measured batch, in bytes."""
    saved_stderr = sys.stderr
    saved_hook = getattr(sys, "unraisablehook", None)
    sys.stderr = Sink()
    if saved_hook is not None:
        sys.unraisablehook = lambda report: None
    started = not tracemalloc.is_tracing()
    if started:
        tracemalloc.start()
    try:
        wrong = run_rounds(cases, rounds, catch)
        gc.collect()
        counts_before = [sys.getrefcount(item) for item in objects]
        growth = []
        for _ in range(batches):
            memory_before = tracemalloc.get_traced_memory()[0]
            wrong += run_rounds(cases, rounds, catch)
            gc.collect()
            growth.append(tracemalloc.get_traced_memory()[0] - memory_before)
        counts_after = [sys.getrefcount(item) for item in objects]
    finally:
        if started:
            tracemalloc.stop()
        if saved_hook is not None:
            sys.unraisablehook = saved_hook
        sys.stderr = saved_stderr
    return wrong, counts_before, counts_after, growth


def assert_steady(test, result):
    """A leak grows the traced memory in every batch, by at least one block
    per call; the interpreter's own caches settle within a few batches."""
    wrong, counts_before, counts_after, growth = result
    test.assertEqual(wrong, [])
    test.assertEqual(counts_after, counts_before)
    test.assertLess(min(growth), MEMORY_SLACK, growth)


needs_tracemalloc = unittest.skipIf(tracemalloc is None, "needs tracemalloc (PyPy has none)")


@needs_tracemalloc
@support.needs_refcounts
class LeakTest(unittest.TestCase):
    @support.skip_without_gil
    def test_calls_leave_nothing_behind(self):
        # The paths that write a failure report run in ReturnedFailureLeakTest.
        paths, objects = every_sum_path(sum_as_string, with_reports=False)
        cases = [(path.call, path.outcome) for path in paths]
        assert_steady(self, measure(cases, objects))


RETURNED_FAILURES = r"""
import os, sys
import support
import test_sum_leaks as leaks
from fixtures import RaisingHook as Raiser, Unprintable

InternalFailure = support.internal_failure_class()
message = "".join(["bo", "om"])
unprintable = Unprintable()

with_message = Raiser(lambda: InternalFailure(message))
bare = Raiser(lambda: InternalFailure)
unprintable_message = Raiser(lambda: InternalFailure(unprintable))
f = quobble.sum_as_string
cases = [
    (lambda: f(with_message, 1), InternalFailure),
    (lambda: f(1, bare), InternalFailure),
    (lambda: f(unprintable_message, 1), InternalFailure),
    (lambda: support.call_object(f, (1,), {with_message: 2}), InternalFailure),
]
objects = [message, unprintable, with_message, bare, unprintable_message,
           InternalFailure, Unprintable, Raiser]
# The module prints each returned failure through sys.excepthook; formatting
# thousands of tracebacks would only time the traceback printer.
sys.excepthook = lambda *exc_info: None
saved_fd = os.dup(2)
null_fd = os.open(os.devnull, os.O_WRONLY)
os.dup2(null_fd, 2)
try:
    result = leaks.measure(cases, objects, rounds=%d, catch=BaseException)
finally:
    os.dup2(saved_fd, 2)
print(repr(result))
"""


@needs_tracemalloc
@support.needs_refcounts
class ReturnedFailureLeakTest(unittest.TestCase):
    def test_returned_failures_leave_nothing_behind(self):
        # The resumed failures write to the process's standard error, so
        # they run in a child whose fd 2 is silenced while they repeat.
        result = support.run_python(RETURNED_FAILURES % ROUNDS)
        stderr = result.stderr.decode("utf-8", "replace")
        self.assertEqual(result.returncode, 0, stderr)
        assert_steady(self, ast.literal_eval(result.stdout.decode("ascii").strip()))


if __name__ == "__main__":
    unittest.main()
