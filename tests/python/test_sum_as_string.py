"""sum_as_string: results, argument binding, conversion errors, internal
failures that come back from Python code, and calls from several threads."""

import ast
import ctypes
import io
import operator
import os
import re
import signal
import sys
import threading
import unittest

import support
from fixtures import (Index, IntWithBrokenIndex, KeyStrError, ModulelessUnprintableKey,
                      NumberedModuleKey, RaisingIndex, SelfNamedKey, TypeErrorSubclass,
                      UnprintableKey)
import quobble

sum_as_string = quobble.sum_as_string
MAX = 2 ** 64 - 1


class MisleadingStr(str):
    """A str subclass whose str() differs from its text."""

    def __str__(self):
        return "misleading"


def interpreter_error(function, value):
    """The exception the interpreter itself raises for function(value)."""
    try:
        function(value)
    except Exception as error:
        return error
    raise AssertionError("%r(%r) did not fail" % (function, value))


def interpreter_u64_error(value):
    """The error of the interpreter's own conversion to unsigned 64 bits."""
    convert = ctypes.PYFUNCTYPE(ctypes.c_ulonglong, ctypes.py_object)(
        ("PyLong_AsUnsignedLongLong", ctypes.pythonapi))
    return interpreter_error(convert, value)


class UnraisableReports(object):
    """Collects unraisable-exception reports made inside the `with` block:
    through sys.unraisablehook where it exists, otherwise from sys.stderr,
    where older interpreters write them."""

    def __enter__(self):
        self.reports = []
        self.text = ""
        if hasattr(sys, "unraisablehook"):
            self._saved = sys.unraisablehook
            sys.unraisablehook = lambda report: self.reports.append(
                (report.exc_type, report.exc_value, report.object))
        else:
            self._saved = sys.stderr
            sys.stderr = io.StringIO()
        return self

    def __exit__(self, *exc_info):
        if hasattr(sys, "unraisablehook"):
            sys.unraisablehook = self._saved
        else:
            self.text = sys.stderr.getvalue()
            sys.stderr = self._saved
        return False


class ValuesTest(unittest.TestCase):
    def test_results(self):
        cases = [
            ((0, 0), {}, "0"),
            ((2, 3), {}, "5"),
            ((2,), {"b": 3}, "5"),
            ((), {"b": 3, "a": 2}, "5"),
            ((), {"a": 2, "b": 3}, "5"),
            ((MAX, 0), {}, "18446744073709551615"),
            ((0, MAX), {}, "18446744073709551615"),
            ((MAX, 1), {}, "0"),
            ((MAX, MAX), {}, "18446744073709551614"),
            ((2 ** 63, 2 ** 63), {}, "0"),
            ((True, True), {}, "2"),
            ((True, False), {}, "1"),
            ((Index(7), 0), {}, "7"),
            ((Index(MAX), Index(0)), {}, "18446744073709551615"),
            ((IntWithBrokenIndex(5), 1), {}, "6"),
            ((1, IntWithBrokenIndex(MAX)), {}, "0"),
            ((), {MisleadingStr("a"): 2, "b": 3}, "5"),
            ((2,), {MisleadingStr("b"): 30}, "32"),
        ]
        for args, kwargs, expected in cases:
            with self.subTest(args=args, kwargs=kwargs):
                result = sum_as_string(*args, **kwargs)
                self.assertIs(type(result), str)
                self.assertEqual(result, expected)


class BindingTest(unittest.TestCase):
    def assert_type_error(self, call, message):
        with self.assertRaises(TypeError) as caught:
            call()
        self.assertIs(type(caught.exception), TypeError)
        self.assertEqual(str(caught.exception), message)
        return caught.exception

    def test_messages(self):
        name = "sum_as_string()"
        unexpected = name + " got an unexpected keyword argument '%s'"
        multiple = name + " got multiple values for argument '%s'"
        missing_one = name + " missing 1 required positional argument: '%s'"
        cases = [
            ((1, 2, 3), {}, name + " takes 2 positional arguments but 3 were given"),
            ((1, 2, 3), {"c": 4}, name + " takes 2 positional arguments but 3 were given"),
            ((1, 2, 3, 4), {"a": 1}, name + " takes 2 positional arguments but 4 were given"),
            ((1, 2), {"c": 3}, unexpected % "c"),
            ((), {"c": 1}, unexpected % "c"),
            ((1,), {"c": 3, "a": 2}, unexpected % "c"),
            ((1,), {"a": 2, "c": 3}, multiple % "a"),
            ((1,), {"a": 2}, multiple % "a"),
            ((1, 2), {"b": 3}, multiple % "b"),
            ((1,), {"x": 1, "y": 2}, unexpected % "x"),
            ((1,), {"A": 2}, unexpected % "A"),
            ((1,), {"bb": 2}, unexpected % "bb"),
            ((1,), {MisleadingStr("a"): 2}, multiple % "a"),
            ((1,), {MisleadingStr("c"): 2}, unexpected % "misleading"),
            ((), {"\udc80": 1}, unexpected % "\ufffd\ufffd\ufffd"),
            ((), {"\u00e9t\u00e9": 1}, unexpected % "\u00e9t\u00e9"),
            ((1,), {}, missing_one % "b"),
            ((), {"a": 1}, missing_one % "b"),
            ((), {"b": 2}, missing_one % "a"),
            (("x",), {}, missing_one % "b"),
            ((), {}, name + " missing 2 required positional arguments: 'a' and 'b'"),
        ]
        for args, kwargs, message in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.assert_type_error(lambda: sum_as_string(*args, **kwargs), message)

    @support.needs_python_api
    def test_keyword_that_is_not_a_str(self):
        unexpected = "sum_as_string() got an unexpected keyword argument '%s'"
        cases = [
            ((1, 2), {1: 2}, "1"),
            ((1,), {1: 2}, "1"),
            ((1,), {"b": 2, (1, "b"): 3}, "(1, 'b')"),
            ((), {b"a": 1, "b": 2}, "b'a'"),
        ]
        for args, kwargs, text in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.assert_type_error(lambda: support.call_object(sum_as_string, args, kwargs),
                                       unexpected % text)
        self.assertEqual(support.call_object(sum_as_string, (), {"a": 4, "b": 5}), "9")

    @support.needs_python_api
    def test_keyword_whose_str_fails(self):
        cases = [
            (UnprintableKey(), "<unprintable fixtures.UnprintableKey object>"),
            (ModulelessUnprintableKey(), "<unprintable object>"),
            (SelfNamedKey("c"), "<unprintable named.SelfNamedKey object>"),
            (NumberedModuleKey(), "<unprintable object>"),
        ]
        for key, text in cases:
            with self.subTest(key=type(key).__name__):
                with UnraisableReports() as unraisable:
                    self.assert_type_error(
                        lambda: support.call_object(sum_as_string, (1,), {key: 2}),
                        "sum_as_string() got an unexpected keyword argument '%s'" % text)
                if hasattr(sys, "unraisablehook"):
                    self.assertEqual(len(unraisable.reports), 1)
                    exc_type, exc_value, reported = unraisable.reports[0]
                    self.assertIs(exc_type, KeyStrError)
                    self.assertEqual(str(exc_value), "no text for this key")
                    self.assertIs(reported, key)
                else:
                    self.assertIn("KeyStrError: no text for this key", unraisable.text)
                    self.assertEqual(unraisable.text.count("Traceback"), 1)


class ConversionTest(unittest.TestCase):
    def test_type_error_names_the_argument(self):
        not_an_int = Index("seven")
        cases = [
            (("x", 1), "a", "x"),
            ((1.5, 1), "a", 1.5),
            ((1.5, "x"), "a", 1.5),
            (("x", "y"), "a", "x"),
            ((1, "y"), "b", "y"),
            ((1, None), "b", None),
            ((not_an_int, 1), "a", not_an_int),
        ]
        for args, parameter, culprit in cases:
            with self.subTest(args=args):
                expected = "argument '%s': %s" % (parameter, interpreter_error(operator.index, culprit))
                with self.assertRaises(TypeError) as caught:
                    sum_as_string(*args)
                error = caught.exception
                self.assertIs(type(error), TypeError)
                self.assertEqual(str(error), expected)
                self.assertEqual(error.args, (expected,))
                self.assertIsNone(error.__cause__)
                self.assertTrue(error.__suppress_context__)

    def test_overflow_error_passes_unchanged(self):
        cases = [
            ((-1, 5), -1),
            ((2 ** 64, 5), 2 ** 64),
            ((2 ** 100, "x"), 2 ** 100),
            ((1, -1), -1),
            ((1, 2 ** 64), 2 ** 64),
            ((Index(-1), 0), -1),
            ((0, Index(2 ** 64)), 2 ** 64),
        ]
        for args, culprit in cases:
            with self.subTest(args=args):
                with self.assertRaises(Exception) as caught:
                    sum_as_string(*args)
                self.assertIs(type(caught.exception), OverflowError)
                if support.PYTHON_API:
                    expected = interpreter_u64_error(culprit)
                    self.assertIs(type(caught.exception), type(expected))
                    self.assertEqual(str(caught.exception), str(expected))
        if not support.PYTHON_API:
            self.skipTest("the interpreter's own text needs ctypes.pythonapi (PyPy has none); "
                          "only the class was checked")

    def test_type_error_from_index_keeps_its_cause(self):
        cause = KeyError("the cause")
        original = TypeError("cannot index this")
        original.__cause__ = cause
        with self.assertRaises(TypeError) as caught:
            sum_as_string(1, RaisingIndex(lambda: original))
        error = caught.exception
        self.assertIsNot(error, original)
        self.assertIs(type(error), TypeError)
        self.assertEqual(str(error), "argument 'b': cannot index this")
        self.assertIs(error.__cause__, cause)
        self.assertTrue(error.__suppress_context__)

    def test_other_errors_from_index_pass_through(self):
        cases = [
            TypeErrorSubclass("subclass of TypeError"),
            ValueError("not a number"),
            OverflowError("from __index__"),
        ]
        for raised in cases:
            for args in [(RaisingIndex(lambda: raised), 1), (1, RaisingIndex(lambda: raised))]:
                with self.subTest(raised=raised, position=args.index(1)):
                    with self.assertRaises(type(raised)) as caught:
                        sum_as_string(*args)
                    self.assertIs(caught.exception, raised)
                    self.assertEqual(str(caught.exception), str(raised))


RETURNED_FAILURE_CHILD = r"""
import sys
import support
InternalFailure = support.internal_failure_class()
from fixtures import RaisingHook, Unprintable

%s
try:
    call(RaisingHook(lambda: raised))
except BaseException as error:
    caught = error
else:
    caught = None
print(repr((type(caught) is InternalFailure, caught is raised, getattr(caught, "args", None))))
"""

CALL_INDEX = "call = lambda hook: quobble.sum_as_string(hook, 1)"
CALL_KEYWORD = """
import ctypes
call_object = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.py_object,
                                ctypes.py_object)(("PyObject_Call", ctypes.pythonapi))
call = lambda hook: call_object(quobble.sum_as_string, (1,), {hook: 2})"""


class ReturnedFailureTest(unittest.TestCase):
    """An InternalFailure raised by Python code that the module calls."""

    def run_case(self, setup):
        result = support.run_python(RETURNED_FAILURE_CHILD % setup,
                                    env={"PYTHONUNBUFFERED": "1"})
        stderr = result.stderr.decode("utf-8", "replace")
        self.assertEqual(result.returncode, 0, stderr)
        is_failure, is_same, args = ast.literal_eval(
            result.stdout.decode("ascii").strip().splitlines()[-1])
        self.assertTrue(is_failure, (args, stderr))
        self.assertFalse(is_same)
        return args, stderr.splitlines()

    def assert_resumed(self, lines, method, last_line):
        self.assertFalse([line for line in lines if "failed at" in line], lines)
        framed = [i for i, line in enumerate(lines) if re.match(r"^--- \S.*\S ---$", line)]
        self.assertEqual(len(framed), 1, lines)
        start = framed[0]
        self.assertEqual(lines[start + 1], "Python stack trace below:")
        self.assertEqual(lines[start + 2], "Traceback (most recent call last):")
        traceback = lines[start + 2:]
        self.assertTrue([line for line in traceback if line.endswith(", in %s" % method)], lines)
        self.assertEqual(traceback[-1], last_line)

    def test_message_is_carried_over(self):
        cases = [
            (CALL_INDEX, "raised = InternalFailure('boom')", "__index__",
             ("boom",), "native_runtime.InternalFailure: boom"),
            (CALL_INDEX, "raised = InternalFailure", "__index__",
             ("",), "native_runtime.InternalFailure"),
            (CALL_KEYWORD, "raised = InternalFailure('from a key')", "__str__",
             ("from a key",), "native_runtime.InternalFailure: from a key"),
        ]
        for call, raised, method, expected_args, last_line in cases:
            with self.subTest(call=call.splitlines()[-1], raised=raised):
                if call is CALL_KEYWORD and not support.PYTHON_API:
                    self.skipTest("a non-str keyword needs ctypes.pythonapi (PyPy has none)")
                args, lines = self.run_case(call + "\n" + raised)
                self.assertEqual(args, expected_args)
                self.assert_resumed(lines, method, last_line)

    def test_subclass_reaches_the_caller_unchanged(self):
        setup = CALL_INDEX + "\nclass Sub(InternalFailure): pass\nraised = Sub('sub')"
        result = support.run_python(RETURNED_FAILURE_CHILD % setup)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(ast.literal_eval(result.stdout.decode("ascii").strip()), (False, True, ("sub",)))
        self.assertEqual(result.stderr, b"")

    def test_message_that_cannot_be_printed(self):
        args, lines = self.run_case(CALL_INDEX + "\nraised = InternalFailure(Unprintable())")
        self.assertEqual(len(args), 1)
        self.assertIsInstance(args[0], str)
        self.assertTrue(args[0])
        self.assertNotIn("unprintable value", args[0])
        self.assertNotIn("Unprintable object", args[0])
        self.assertEqual(lines[-1].split(":")[0], "native_runtime.InternalFailure")
        self.assert_resumed(lines, "__index__", lines[-1])


class CallerOwnedDictionaryTest(unittest.TestCase):
    """A caller that owns the keyword dictionary (PyObject_Call, or f(**d) on
    interpreters before 3.9) lets Python code run by the module empty it
    while the call still needs what it held."""

    def test_bound_values_outlive_the_dictionary(self):
        log = []

        def sum_as_string_of(d):
            return sum_as_string(**d)

        class Clearing(object):
            def __init__(self, d):
                self.d = d

            def __index__(self):
                log.append("a converted")
                self.d.clear()
                # Reuse of freed memory shows as a wrong value, not a crash.
                self.keep = [int("777" + str(i)) for i in range(50)]
                return 1

        class Logged(object):
            def __index__(self):
                log.append("b converted")
                return 41

            def __del__(self):
                log.append("b released")

        cases = [
            (lambda d: int("12345678901234567"), "12345678901234568", ["a converted"]),
            (lambda d: Logged(), "42", ["a converted", "b converted", "b released"]),
        ]
        for make_b, expected, events in cases:
            for call in (sum_as_string_of, lambda d: support.call_object(sum_as_string, (), d)):
                with self.subTest(expected=expected):
                    del log[:]
                    d = {}
                    d["a"] = Clearing(d)
                    d["b"] = make_b(d)
                    if call is not sum_as_string_of and not support.PYTHON_API:
                        continue
                    self.assertEqual(call(d), expected)
                    support.collect_garbage()
                    self.assertEqual(log, events)

    @support.needs_python_api
    def test_unexpected_key_outlives_the_dictionary(self):
        log = []

        class ClearingKey(object):
            def __init__(self, d):
                self.d = d

            def __hash__(self):
                return 3

            def __str__(self):
                log.append("str")
                d = self.d
                # The raised error's traceback must not keep the key alive.
                del self
                d.clear()
                raise KeyStrError("gone")

            def __repr__(self):
                log.append("reported")
                return "<clearing key>"

            def __del__(self):
                log.append("released")

        d = {}
        d[ClearingKey(d)] = 1
        saved, sys.stderr = sys.stderr, io.StringIO()
        try:
            with self.assertRaises(TypeError) as caught:
                support.call_object(sum_as_string, (1,), d)
            if hasattr(sys, "unraisablehook"):
                # The default hook names the object by its repr().
                self.assertIn("<clearing key>", sys.stderr.getvalue())
        finally:
            sys.stderr = saved
        self.assertEqual(str(caught.exception), "sum_as_string() got an unexpected keyword argument "
                         "'<unprintable test_sum_as_string.ClearingKey object>'")
        self.assertEqual(log, ["str", "reported", "released"])


OUT_OF_MEMORY_CHILD = r"""
import resource
import support

size = %d
name = "k" * size

class HugeKey(object):
    def __hash__(self):
        return 1

    def __str__(self):
        return name

with open("/proc/self/status") as status:
    in_use = [int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:")][0]
# Room for the interpreter's UTF-8 copy of the name, not for the module's.
resource.setrlimit(resource.RLIMIT_AS, (in_use + size + (64 << 20), resource.RLIM_INFINITY))
support.call_object(quobble.sum_as_string, (1,), {HugeKey(): 2})
"""


class OutOfMemoryTest(unittest.TestCase):
    @support.skip_if_emulated("the emulator reserves the address space itself and keeps RLIMIT_AS "
                              "from the kernel")
    @unittest.skipUnless(sys.platform.startswith("linux"), "needs /proc and RLIMIT_AS")
    @support.needs_python_api
    @support.skip_if_sanitized("the sanitizer runtime reserves address space")
    def test_message_that_does_not_fit_ends_the_process_with_the_report(self):
        size = 200 << 20
        result = support.run_python(OUT_OF_MEMORY_CHILD % size)
        self.assertEqual(result.returncode, -signal.SIGABRT, result.stderr[-2000:])
        # The name, its quotes and the rest of the message: a bit more than `size`.
        report = re.search(rb"\nmemory allocation of (\d+) bytes failed\n$", b"\n" + result.stderr)
        self.assertIsNotNone(report, result.stderr[-2000:])
        self.assertGreaterEqual(int(report.group(1)), size)

class ThreadsTest(unittest.TestCase):
    def test_concurrent_calls(self):
        threads_count, calls = 4, 1500
        barrier = threading.Barrier(threads_count)
        if support.PYTHON_API:
            overflow = str(interpreter_u64_error(-1))
        else:
            with self.assertRaises(OverflowError) as caught:
                sum_as_string(-1, 0)
            overflow = str(caught.exception)
        wrong = []

        def work(k):
            barrier.wait()
            for i in range(calls):
                a = k * 2 ** 60 + i
                result = sum_as_string(a, b=i * 3)
                if result != str(a + i * 3):
                    wrong.append((a, i, result))
                try:
                    sum_as_string(a, -k - 1)
                except OverflowError as error:
                    if str(error) != overflow:
                        wrong.append(str(error))
                else:
                    wrong.append("no OverflowError")
                try:
                    sum_as_string(a, **{"k%d" % k: i})
                except TypeError as error:
                    if str(error) != "sum_as_string() got an unexpected keyword argument 'k%d'" % k:
                        wrong.append(str(error))
                else:
                    wrong.append("no TypeError")

        interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-5)
        try:
            threads = [threading.Thread(target=work, args=(k,)) for k in range(threads_count)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        finally:
            sys.setswitchinterval(interval)
        self.assertEqual(wrong, [])


# A daemon thread inside a call of sum_as_string, running Python code there,
# while the main thread finishes. The interpreter ends such a thread when it
# asks for the GIL during finalisation (CPython 3.13 and older do, with
# pthread_exit; later ones leave it waiting): the thread must go without a
# trace, and the process must exit as it would without the module, with
# what it printed. A __del__ that sleeps lets the daemon thread run while
# the interpreter shuts down.
EXIT_WHILE_INSIDE_CHILD = """
import threading, time, types

class Slow(object):
    def __index__(self):
        %s
        return 1

class SlowName(str):
    def __str__(self):
        %s
        return "slow"

def worker():
    %s
    while True:
        try:
            %s
        except TypeError:
            pass

class Cleanup(object):
    def __del__(self, sleep=time.sleep):
        sleep(1)

holder = types.ModuleType("holder")
holder.cleanup = Cleanup()
sys.modules["holder"] = holder
for i in range(50):
    print("line", i)
threading.Thread(target=worker, daemon=True).start()
time.sleep(0.1)
"""


class ExitWhileInsideTest(unittest.TestCase):
    def test_daemon_thread_inside_a_call_at_exit(self):
        sleep, compute = "time.sleep(0.2)", "sum(range(2000000))"
        # A failure that passed through the module's own unwinder first: a
        # line that is not UTF-8 ends the game with an InternalFailure and
        # one report.
        fail_first = "try:\n        quobble.guess_the_number()\n    except BaseException:\n        pass"
        cases = [
            ("__index__ sleeps", "pass", sleep, "sum_as_string(Slow(), 1)"),
            ("__index__ computes", "pass", compute, "sum_as_string(Slow(), 1)"),
            ("a keyword's __str__ sleeps", "pass", sleep, "sum_as_string(1, 2, **{SlowName('c'): 3})"),
            ("after an InternalFailure", fail_first, sleep, "sum_as_string(Slow(), 1)"),
        ]
        lines = b"".join(b"line %d\n" % i for i in range(50))
        for name, first, work, call in cases:
            with self.subTest(name):
                child = EXIT_WHILE_INSIDE_CHILD % (work, work, first, "quobble." + call)
                result = support.run_python(child, stdin=b"\xff\n")
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                if first == "pass":
                    self.assertEqual(result.stdout, lines)
                    self.assertEqual(result.stderr, b"")
                else:
                    # The game's welcome and prompt, written at once, and
                    # what Python printed, written at exit.
                    game = b"Guess the number!\nPlease input your guess.\n"
                    self.assertEqual(result.stdout.replace(game, b"", 1), lines)
                    report = result.stderr.splitlines()
                    self.assertEqual(len(report), 3, result.stderr)
                    self.assertTrue(report[0].startswith(b"thread '<unnamed>' failed at "), result.stderr)

if __name__ == "__main__":
    unittest.main()
