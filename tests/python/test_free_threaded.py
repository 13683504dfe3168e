"""The abi3t binary in a free-threaded CPython (3.15t and later), run with
its GIL off: the whole suite, many threads calling sum_as_string, two
threads raising their first InternalFailure at once, a garbage collection
while games wait, one for input and one for its turn, and two games
started from two threads; a child that hangs is killed after a bound and
fails its test.

No package here brings a free-threaded interpreter: these run where
QUOBBLE_FREE_THREADED_PYTHON names one, and are skipped elsewhere. The
abi3t binary is the module under test where that is the abi3t one, or the
one in QUOBBLE_ABI3T_MODULE_DIR (CTest sets it where the build has one).
Each case runs in a child of that interpreter, started without PYTHON_GIL
(which would hide a module that asks for the GIL: PYTHON_GIL=0 lets its
import go through with the GIL off), and checks that importing the module
left the GIL off.

The games in turn once the GIL comes on mid-game need a module that asks
for it: a three-line one, compiled with the interpreter's compiler against
its headers."""

import ast
import os
import select
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

import support

FREE_THREADED_PYTHON = os.environ.get("QUOBBLE_FREE_THREADED_PYTHON", "")
if support.ABI3T:
    ABI3T_MODULE_DIR = support.MODULE_DIR
else:
    ABI3T_MODULE_DIR = os.environ.get("QUOBBLE_ABI3T_MODULE_DIR", "")


def _why_not():
    if not FREE_THREADED_PYTHON:
        return "QUOBBLE_FREE_THREADED_PYTHON names no free-threaded CPython"
    if not ABI3T_MODULE_DIR or not os.path.isfile(os.path.join(ABI3T_MODULE_DIR, "quobble.abi3t.so")):
        return "no abi3t binary built (QUOBBLE_ABI3T_MODULE_DIR)"
    build = subprocess.run([FREE_THREADED_PYTHON, "-c",
                            "import sysconfig; print(sysconfig.get_config_var('Py_GIL_DISABLED'))"],
                           stdout=subprocess.PIPE, universal_newlines=True)
    if build.stdout.strip() != "1":
        return "%s is not a free-threaded CPython" % FREE_THREADED_PYTHON
    return None


WHY_NOT = _why_not()

PATHS = textwrap.dedent("""\
    import sys
    sys.path[:0] = [%r, %r]
""") % (ABI3T_MODULE_DIR, support.TESTS_DIR)

PRELUDE = PATHS + textwrap.dedent("""\
    import quobble
    # The module says it needs no GIL, so importing it leaves it off.
    assert not sys._is_gil_enabled(), "the GIL came on"
""")


def child_env():
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    for name in ("QUOBBLE_FREE_THREADED_PYTHON", "QUOBBLE_BACKTRACE", "QUOBBLE_MODULE_DIR", "PYTHON_GIL",
                 "PYTHONWARNINGS"):
        env.pop(name, None)
    return env


# A module of single-phase initialisation that does not say it can do
# without the GIL (no Py_mod_gil): importing it switches the GIL on.
NEEDS_GIL_SOURCE = """\
#include <Python.h>
static struct PyModuleDef definition = {PyModuleDef_HEAD_INIT, "needs_gil", NULL, -1, NULL};
PyMODINIT_FUNC PyInit_needs_gil(void) { return PyModule_Create(&definition); }
"""


def build_needs_gil(folder):
    """Compiles NEEDS_GIL_SOURCE in `folder` against the free-threaded
    interpreter's headers, with its compiler."""
    query = ("import sysconfig; v = sysconfig.get_config_var; "
             "print(repr([v('CC'), sysconfig.get_paths()['include'], v('EXT_SUFFIX')]))")
    found = subprocess.run([FREE_THREADED_PYTHON, "-c", query], stdout=subprocess.PIPE, check=True)
    compiler, include, suffix = ast.literal_eval(found.stdout.decode())
    source = os.path.join(folder, "needs_gil.c")
    with open(source, "w") as f:
        f.write(NEEDS_GIL_SOURCE)
    built = subprocess.run(compiler.split() + ["-shared", "-fPIC", "-I", include, source, "-o",
                                               os.path.join(folder, "needs_gil" + suffix)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if built.returncode != 0:
        raise AssertionError("needs_gil did not build: %s" % built.stdout.decode(errors="replace"))


# How long a child may take over what takes it a second or two: a game that
# kept the thread attached while it waits can hold up every other thread of
# the child for good, and the test must then fail, not hang.
BOUND = 30


def run_free_threaded(code, stdin=b"", timeout=BOUND, prelude=PRELUDE):
    """Runs `code` after `prelude` in a child with the GIL off; a child still
    running after `timeout` seconds is killed and fails the test."""
    try:
        return subprocess.run([FREE_THREADED_PYTHON, "-c", prelude + textwrap.dedent(code)], input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=child_env(), timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        raise AssertionError("the child was still running after %d s and was killed; its output: %r, "
                             "its errors: %r" % (timeout, (expired.stdout or b"")[-300:],
                                                 (expired.stderr or b"")[-300:])) from None


def read_line_within(pipe, seconds):
    """The first line that comes through `pipe` within `seconds`, or what came
    of it by then (b"" for nothing). Reads byte by byte, so that nothing after
    the line is taken from the pipe."""
    deadline = time.monotonic() + seconds
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([pipe], [], [], left)[0]:
            break
        byte = os.read(pipe.fileno(), 1)
        if not byte:
            break
        line += byte
    return line


def lines_of(*numbers):
    return b"".join(b"%d\n" % number for number in numbers)


def split_games(transcript):
    """The games of a transcript, each from its welcome on."""
    return ["Guess the number!\n" + game for game in transcript.split("Guess the number!\n")[1:]]


def check_transcript(transcript):
    """The problems of one game's whole transcript: it starts with the
    welcome, every guess gets the verdict that the winning guess implies,
    and it ends with the win. Empty when there are none."""
    problems = []
    welcome = "Guess the number!\n"
    if not transcript.startswith(welcome):
        return ["no welcome: %r" % transcript[:40]]
    rounds = transcript[len(welcome):].split("Please input your guess.\n")
    if rounds[0] != "":
        problems.append("text before the first prompt: %r" % rounds[0])
    verdicts = []
    for text in rounds[1:]:
        lines = text.split("\n")
        if len(lines) != 3 or not lines[0].startswith("You guessed: ") or lines[2] != "":
            problems.append("not one guess and one verdict: %r" % text)
            continue
        verdicts.append((int(lines[0][len("You guessed: "):]), lines[1]))
    wins = [guess for guess, verdict in verdicts if verdict == "You win!"]
    if len(wins) != 1 or verdicts[-1][1] != "You win!":
        return problems + ["not one win at the end: %r" % verdicts[-3:]]
    for guess, verdict in verdicts[:-1]:
        expected = "Too small!" if guess < wins[0] else "Too big!"
        if verdict != expected:
            problems.append("%d got %r with %d to find" % (guess, verdict, wins[0]))
    return problems


@unittest.skipIf(WHY_NOT, WHY_NOT)
class FreeThreadedTest(unittest.TestCase):

    def test_whole_suite(self):
        # The suite's own free-threaded cases skip there, as the child's
        # environment names no interpreter for them.
        env = dict(child_env(), QUOBBLE_MODULE_DIR=ABI3T_MODULE_DIR)
        result = subprocess.run([FREE_THREADED_PYTHON, "-m", "unittest", "discover", "-s", support.TESTS_DIR,
                                 "-t", support.TESTS_DIR], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=env, timeout=900)
        self.assertEqual(result.returncode, 0, result.stderr.decode()[-3000:])
        self.assertRegex(result.stderr.decode(), r"\nOK( \(skipped=\d+\))?\n$")

    def test_sum_as_string_from_many_threads(self):
        outcome = run_free_threaded("""
            import threading
            MAX = 2 ** 64 - 1
            class Index:
                def __init__(self, value):
                    self.value = value
                def __index__(self):
                    return self.value
            # (positional, keywords, the result, or the error's type and text)
            cases = [
                ((2, 3), {}, "5"),
                ((0, 0), {}, "0"),
                ((2,), {"b": 3}, "5"),
                ((), {"b": 3, "a": 2}, "5"),
                ((MAX, 1), {}, "0"),
                ((MAX, MAX), {}, "18446744073709551614"),
                ((True, True), {}, "2"),
                ((Index(7), Index(MAX)), {}, "6"),
                (("2", 3), {}, ("TypeError", "argument 'a': 'str' object cannot be interpreted as an integer")),
                ((2,), {}, ("TypeError", "sum_as_string() missing 1 required positional argument: 'b'")),
                ((2, 3), {"c": 1}, ("TypeError", "sum_as_string() got an unexpected keyword argument 'c'")),
            ]
            threads_count, rounds = 16, 2000
            barrier = threading.Barrier(threads_count)
            wrong = []
            calls = [0] * threads_count
            def work(k):
                barrier.wait()
                for i in range(rounds):
                    args, kwargs, expected = cases[(i + k) % len(cases)]
                    try:
                        got = quobble.sum_as_string(*args, **kwargs)
                    except Exception as error:
                        got = (type(error).__name__, str(error))
                    calls[k] += 1
                    if got != expected:
                        wrong.append((k, i, got, expected))
            threads = [threading.Thread(target=work, args=(k,)) for k in range(threads_count)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            print(repr([sum(calls), wrong[:5], sys._is_gil_enabled()]))
        """)
        self.assertEqual(outcome.stderr, b"")
        self.assertEqual(ast.literal_eval(outcome.stdout.decode()), [16 * 2000, [], False])

    def test_two_threads_racing_their_first_internal_failure(self):
        outcome = run_free_threaded("""
            import threading
            InternalFailure = [c for c in BaseException.__subclasses__()
                               if c.__module__ == "native_runtime" and c.__name__ == "InternalFailure"][0]
            class Failing:
                def __index__(self):
                    raise InternalFailure("from __index__")
            caught = []
            barrier = threading.Barrier(2)
            def work():
                barrier.wait()
                try:
                    quobble.sum_as_string(Failing(), 1)
                except BaseException as error:
                    caught.append(error)
            for _ in range(200):
                threads = [threading.Thread(target=work) for _ in range(2)]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()
            classes = [c for c in BaseException.__subclasses__()
                       if c.__module__ == "native_runtime" and c.__name__ == "InternalFailure"]
            print(repr([len(caught), len(classes), all(type(e) is InternalFailure for e in caught),
                        sorted(set(str(e) for e in caught))]))
        """)
        self.assertEqual(ast.literal_eval(outcome.stdout.decode()), [400, 1, True, ["from __index__"]])

    def test_garbage_collection_while_a_game_waits(self):
        # The games wait, one for its first line and any other for its turn,
        # while another thread collects; only once the collection is over
        # (or 5 s on) does the child say so and get its input. A game that
        # waits attached, for input or for the game lock, holds up
        # the collection, and then the child's main thread too, which
        # cannot reattach while the collector is stopping the world: the
        # child says nothing and is killed.
        code = """
            import gc, os, sys, threading, time
            games = [threading.Thread(target=quobble.guess_the_number) for _ in range(int(sys.argv[1]))]
            for game in games:
                game.start()
            time.sleep(0.5)
            started = time.monotonic()
            collector = threading.Thread(target=gc.collect)
            collector.start()
            collector.join(5)
            waited = time.monotonic() - started
            os.write(2, b"collected\\n" if not collector.is_alive() else b"still collecting\\n")
            for game in games:
                game.join()
            collector.join()
            os.write(2, b"%.3f\\n" % waited)
        """
        for games in (1, 2):
            with self.subTest(games=games):
                child = subprocess.Popen([FREE_THREADED_PYTHON, "-c", PRELUDE + textwrap.dedent(code), str(games)],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         env=child_env())
                try:
                    said = read_line_within(child.stderr, BOUND)
                    if said != b"collected\n":
                        child.kill()
                        _, rest = child.communicate()
                        self.fail("the child said %r within %d s of its start, not b'collected\\n' (the "
                                  "collection waited for a game that waits); its errors: %r"
                                  % (said, BOUND, rest.decode(errors="replace")[-1000:]))
                    try:
                        transcript, rest = child.communicate(lines_of(*range(1, 101)) * games, timeout=BOUND)
                    except subprocess.TimeoutExpired:
                        self.fail("the child was still running %d s after its input came" % BOUND)
                finally:
                    child.kill()
                    child.wait()
                self.assertEqual(child.returncode, 0, rest)
                self.assertLess(float(rest), 5.0)
                played = split_games(transcript.decode())
                self.assertEqual(len(played), games, transcript[:200])
                for game in played:
                    self.assertEqual(check_transcript(game), [])

    def test_child_forked_while_a_game_waits_plays_its_own(self):
        # The parent's game waits for input, holding the game lock, when the
        # process forks; the child, with input of its own, plays a game to
        # its end. A child that waited for the lock its parent's thread held
        # would wait for good, and is killed after 10 s.
        code = """
            import os, threading, time, warnings
            warnings.simplefilter("ignore", DeprecationWarning)  # fork() with threads
            game = threading.Thread(target=quobble.guess_the_number)
            game.start()
            time.sleep(0.5)
            read, write = os.pipe()
            os.write(write, b"".join(b"%d\\n" % n for n in range(1, 101)))
            os.close(write)
            child = os.fork()
            if child == 0:
                os.dup2(read, 0)
                os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
                quobble.guess_the_number()
                os._exit(0)
            deadline = time.monotonic() + 10
            while True:
                done, status = os.waitpid(child, os.WNOHANG)
                if done:
                    break
                if time.monotonic() > deadline:
                    os.kill(child, 9)
                    status = os.waitpid(child, 0)[1]
                    break
                time.sleep(0.05)
            os.write(2, b"child %d\\n" % status)
            game.join()
        """
        child = subprocess.Popen([FREE_THREADED_PYTHON, "-c", PRELUDE + textwrap.dedent(code)],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=child_env())
        try:
            said = read_line_within(child.stderr, BOUND)
            transcript, rest = child.communicate(lines_of(*range(1, 101)), timeout=BOUND)
        finally:
            child.kill()
            child.wait()
        self.assertEqual(said, b"child 0\n", rest)
        self.assertEqual((child.returncode, rest), (0, b""))
        self.assertEqual([check_transcript(game) for game in split_games(transcript.decode())], [[]])

    def test_import_leaves_the_gil_off_and_warns_of_nothing(self):
        outcome = run_free_threaded("""
            import warnings
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                import quobble
            print(repr([sys._is_gil_enabled(), [str(warning.message) for warning in caught]]))
        """, prelude=PATHS)
        self.assertEqual((outcome.returncode, outcome.stderr), (0, b""))
        self.assertEqual(ast.literal_eval(outcome.stdout.decode()), [False, []])

    def test_many_threads_importing_at_once_initialise_the_module_once(self):
        # By `import`, which the import system orders: every thread gets the
        # one module. By the loader itself, which makes a module object for
        # each thread and runs the initialisation on all of them at the same
        # instant: one wins, the others get the once-per-process ImportError.
        code = """
            import _imp, os, threading
            threads_count = 16
            barrier = threading.Barrier(threads_count)
            outcomes = []
            def import_it():
                barrier.wait()
                import quobble
                outcomes.append((id(quobble), quobble.__all__))
            class Location(object):
                # What the extension loader reads of the module it makes.
                name = "quobble"
                origin = os.path.join(sys.path[0], "quobble.abi3t.so")
            def load_it():
                module = _imp.create_dynamic(Location())
                barrier.wait()
                try:
                    _imp.exec_dynamic(module)
                except ImportError as error:
                    outcomes.append(str(error))
                else:
                    outcomes.append((id(module), module.__all__))
            threads = [threading.Thread(target=%s) for _ in range(threads_count)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            made = [outcome for outcome in outcomes if isinstance(outcome, tuple)]
            print(repr([len(made), len(set(made_id for made_id, _ in made)), [names for _, names in made][:1],
                        sorted(set(outcome for outcome in outcomes if not isinstance(outcome, tuple))),
                        sys._is_gil_enabled()]))
        """
        reinitialisation_refusal = ("native modules built for CPython 3.8 or older may only be initialized "
                                    "once per interpreter process")
        names = ["sum_as_string", "guess_the_number"]
        # (the threads' work, what the child prints)
        cases = [
            ("import_it", [16, 1, [names], [], False]),
            ("load_it", [1, 1, [names], [reinitialisation_refusal], False]),
        ]
        for work, expected in cases:
            for run in range(5):
                with self.subTest(work=work, run=run):
                    outcome = run_free_threaded(code % work, prelude=PATHS)
                    self.assertEqual(outcome.stderr, b"")
                    self.assertEqual(ast.literal_eval(outcome.stdout.decode()), expected)

    def test_games_stay_in_turn_when_the_gil_comes_on(self):
        # Thread A's game waits for input with the GIL off, detached and
        # holding the game's lock; the program imports a module that needs
        # the GIL, which switches it on; thread B starts a game, which must
        # wait for A's to end, not play beside it.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        build_needs_gil(folder)
        code = """
            import os, threading, time, warnings
            sys.path.insert(0, sys.argv[1])
            first = threading.Thread(target=quobble.guess_the_number)
            first.start()
            time.sleep(0.5)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                import needs_gil
            second = threading.Thread(target=quobble.guess_the_number)
            second.start()
            time.sleep(0.5)
            os.write(2, b"GIL %d\\n" % sys._is_gil_enabled())
            first.join()
            second.join()
        """
        for run in range(3):
            with self.subTest(run=run):
                child = subprocess.Popen([FREE_THREADED_PYTHON, "-c", PRELUDE + textwrap.dedent(code), folder],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         env=child_env())
                try:
                    said = read_line_within(child.stderr, BOUND)
                    if said != b"GIL 1\n":
                        # A second game that plays at once, or waits for its
                        # turn, holding the GIL holds up the main thread:
                        # the child hangs.
                        child.kill()
                        transcript, rest = child.communicate()
                        self.fail("the child said %r within %d s, not b'GIL 1\\n'; its games so far: %r, "
                                  "its errors: %r" % (said, BOUND, transcript.decode(errors="replace")[:300],
                                                      rest.decode(errors="replace")[-1000:]))
                    try:
                        transcript, rest = child.communicate(lines_of(*range(1, 101)) * 2, timeout=BOUND)
                    except subprocess.TimeoutExpired:
                        self.fail("the child was still running %d s after its input came" % BOUND)
                finally:
                    child.kill()
                    child.wait()
                self.assertEqual((child.returncode, rest), (0, b""))
                games = split_games(transcript.decode())
                self.assertEqual(len(games), 2, transcript[:200])
                for game in games:
                    self.assertEqual(check_transcript(game), [])

    def test_two_games_from_two_threads(self):
        code = """
            import threading
            games = [threading.Thread(target=quobble.guess_the_number) for _ in range(2)]
            for game in games:
                game.start()
            for game in games:
                game.join()
        """
        for run in range(10):
            with self.subTest(run=run):
                result = run_free_threaded(code, stdin=lines_of(*range(1, 101)) * 2)
                self.assertEqual(result.stderr, b"")
                transcript = result.stdout.decode()
                games = split_games(transcript)
                self.assertEqual(len(games), 2, transcript[:200])
                self.assertTrue(transcript.startswith("Guess the number!\n"), transcript[:200])
                for game in games:
                    self.assertEqual(check_transcript(game), [])


class TranscriptCheckTest(unittest.TestCase):
    """The transcript check itself, which would pass anything if it were
    wrong: a whole game passes, and games run into each other do not."""

    GAME = ("Guess the number!\nPlease input your guess.\nYou guessed: 1\nToo small!\n"
            "Please input your guess.\nYou guessed: 9\nToo big!\n"
            "Please input your guess.\nYou guessed: 4\nYou win!\n")

    def test_cases(self):
        mixed = self.GAME.replace("You guessed: 9\n", "Guess the number!\nYou guessed: 9\n")
        cases = [
            (self.GAME, []),
            (self.GAME.replace("Too big!", "Too small!"), ["9 got 'Too small!' with 4 to find"]),
            (self.GAME[:-len("You win!\n")], ["not one guess and one verdict: 'You guessed: 4\\n'",
                                              "not one win at the end: [(1, 'Too small!'), (9, 'Too big!')]"]),
            (mixed, ["not one guess and one verdict: 'Guess the number!\\nYou guessed: 9\\nToo big!\\n'"]),
        ]
        for transcript, expected in cases:
            with self.subTest(transcript=transcript):
                self.assertEqual(check_transcript(transcript), expected)


if __name__ == "__main__":
    unittest.main()
