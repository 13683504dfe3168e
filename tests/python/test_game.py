"""guess_the_number() played by child interpreters on their own fd 0, 1
and 2, through pipes, files and odd descriptors."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest

import support

WELCOME = b"Guess the number!\n"
PROMPT = b"Please input your guess.\n"
SMALL = b"Too small!\n"
BIG = b"Too big!\n"
WIN = b"You win!\n"
NOTE = b"note: run with `QUOBBLE_BACKTRACE=1` environment variable to display a backtrace"
BAD_UTF8 = (b'Failed to read line: Error { kind: InvalidData, '
            b'message: "stream did not contain valid UTF-8" }')
EOF_RESULT = b"EOFError ('EOF when reading a line',)"
REPORT_HEAD = re.compile(rb"thread '<unnamed>' failed at ([^:]+):(\d+):(\d+):")
PROJECT_ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))

ASCENDING = [str(n).encode() for n in range(1, 101)]

# Runs `calls` games and writes to fd 2 how each one ended, after anything
# that the module itself wrote there.
PLAY = textwrap.dedent("""
    import os
    for _ in range(%d):
        try:
            result = quobble.guess_the_number()
        except BaseException as e:
            outcome = "%%s %%r" %% (type(e).__name__, e.args)
        else:
            outcome = "returned %%r" %% (result,)
        os.write(2, outcome.encode() + b"\\n")
""")


def echo(guess):
    return b"You guessed: " + str(guess).encode() + b"\n"


def expected_game(guesses, target):
    """What one call writes for input lines judged as `guesses` (a number,
    or None for a line that is not a guess) against `target`. Without a win
    it ends with the prompt of the turn whose read ends the call."""
    out = WELCOME
    for guess in guesses:
        out += PROMPT
        if guess is None:
            continue
        out += echo(guess)
        if guess == target:
            return out + WIN
        out += SMALL if guess < target else BIG
    return out + PROMPT


def winning_numbers(transcript):
    return [int(n) for n in re.findall(rb"You guessed: (\d+)\nYou win!\n", transcript)]


def lines_of(*lines):
    return b"".join(line + b"\n" for line in lines)


class Player(object):
    """A child interpreter whose game is driven one reply at a time."""

    def __init__(self, test, code, timeout=30):
        self.test = test
        self.process = support.start_python(code)
        self.watchdog = threading.Timer(timeout, self.process.kill)
        self.watchdog.start()
        test.addCleanup(self.close)

    def send(self, line):
        self.process.stdin.write(line + b"\n")
        self.process.stdin.flush()

    def expect(self, *lines):
        for line in lines:
            self.test.assertEqual(self.process.stdout.readline(), line)

    def win_by_bisection(self):
        """Called after a prompt; plays until the win."""
        low, high = 1, 100
        while True:
            self.test.assertLessEqual(low, high, "replies contradict each other")
            guess = (low + high) // 2
            self.send(str(guess).encode())
            self.expect(echo(guess))
            reply = self.process.stdout.readline()
            if reply == WIN:
                return
            self.test.assertIn(reply, (SMALL, BIG))
            if reply == SMALL:
                low = guess + 1
            else:
                high = guess - 1
            self.expect(PROMPT)

    def finish(self):
        """Closes the input; returns what is left on stdout and stderr."""
        return self.process.communicate(timeout=30)

    def close(self):
        self.watchdog.cancel()
        if self.process.poll() is None:
            self.process.kill()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                stream.close()
            except OSError:
                pass
        self.process.wait()


class DialogueTest(unittest.TestCase):

    def test_two_games_won_by_bisection(self):
        code = textwrap.dedent("""
            import os
            for _ in range(2):
                result = quobble.guess_the_number()
                os.write(1, ("returned %r\\n" % (result,)).encode())
        """)
        player = Player(self, code)
        for game in range(2):
            player.expect(WELCOME, PROMPT)
            if game == 0:
                # A line that is no guess gets no answer, only the next prompt.
                player.send(b"abc")
                player.expect(PROMPT)
            player.win_by_bisection()
            player.expect(b"returned None\n")
        out, err = player.finish()
        self.assertEqual((out, err, player.process.returncode), (b"", b"", 0))

    def test_which_lines_are_guesses(self):
        # Each line opens a game that the numbers 1..100 then finish, so the
        # whole transcript is known once the winning number is.
        cases = [
            (b" 42 \r", 42),
            (u"\u00a042\u3000".encode("utf-8"), 42),
            (b"+007", 7),
            (b"0", 0),
            (b"4294967295", 4294967295),
            (b"00000000000000000042", 42),
            (b"", None),
            (b"4294967296", None),
            (b"-7", None),
            (b"4 2", None),
            (u"\ufeff42".encode("utf-8"), None),
            (u"42\u200b".encode("utf-8"), None),
        ]
        for line, guess in cases:
            with self.subTest(line=line):
                result = support.run_python(PLAY % 1, stdin=lines_of(line, *ASCENDING))
                self.assertEqual(result.stderr, b"returned None\n")
                winners = winning_numbers(result.stdout)
                self.assertEqual(len(winners), 1, result.stdout)
                expected = expected_game([guess] + list(range(1, 101)), winners[0])
                self.assertEqual(result.stdout, expected)

    def test_end_of_input(self):
        # Every call that meets end of input raises EOFError at once, after
        # the prompt of that turn and nothing else.
        cases = [
            ("empty pipe", "", b"", []),
            ("/dev/null", "", "devnull", []),
            ("fd 0 closed", "os.close(0)\n", b"", []),
            ("last line without line feed", "", b"abc\n4294967295", [None, 4294967295]),
        ]
        for name, prefix, stdin, guesses in cases:
            with self.subTest(name):
                if stdin == "devnull":
                    stdin = open(os.devnull, "rb")
                    self.addCleanup(stdin.close)
                result = support.run_python("import os\n" + prefix + PLAY % 2, stdin=stdin)
                self.assertEqual(result.stdout,
                                 expected_game(guesses, 1) + expected_game([], 1))
                self.assertEqual(result.stderr, EOF_RESULT + b"\n" + EOF_RESULT + b"\n")

    def test_end_of_input_is_not_sticky(self):
        # A regular file at its end reads as end of input; once more lines
        # are appended, the next call reads them and plays on to the win.
        with tempfile.NamedTemporaryFile(delete=False) as stdin_file:
            path = stdin_file.name
        self.addCleanup(os.remove, path)
        code = textwrap.dedent("""
            import os
            %s
            with open(%r, "ab") as more:
                more.write(b"".join(b"%%d\\n" %% n for n in range(1, 101)))
        """) % (PLAY % 1, path) + PLAY % 1
        with open(path, "rb") as stdin:
            result = support.run_python(code, stdin=stdin)
        winners = winning_numbers(result.stdout)
        self.assertEqual(len(winners), 1, result.stdout)
        self.assertEqual(result.stdout, expected_game([], 1) + expected_game(range(1, 101), winners[0]))
        self.assertEqual(result.stderr, EOF_RESULT + b"\nreturned None\n")

    @support.skip_without_gil
    def test_interpreter_lock_is_held_while_waiting_for_input(self):
        # Another Python thread stamps the time every millisecond; while the
        # game waits for its input, it gets no chance to run.
        code = textwrap.dedent("""
            import os, threading, time
            stamps = []
            running = True
            def stamp():
                while running:
                    stamps.append(time.monotonic())
                    time.sleep(0.001)
            thread = threading.Thread(target=stamp)
            thread.start()
            # Until the thread is seen running, however loaded the machine.
            while len(stamps) < 10:
                time.sleep(0.01)
            started = time.monotonic()
            quobble.guess_the_number()
            ended = time.monotonic()
            running = False
            thread.join()
            inside = [t for t in stamps if started + 0.05 < t < ended - 0.05]
            before = [t for t in stamps if t < started]
            os.write(2, ("%.3f %d %d\\n" % (ended - started, len(inside), len(before))).encode())
        """)
        player = Player(self, code)
        player.expect(WELCOME, PROMPT)
        time.sleep(0.6)
        player.send(b"\n".join(ASCENDING))
        out, err = player.finish()
        self.assertEqual(player.process.returncode, 0, err)
        waited, stamped_inside, stamped_before = err.split()
        self.assertGreaterEqual(float(waited), 0.5)
        # The thread was running before the call.
        self.assertGreater(int(stamped_before), 5)
        self.assertEqual(int(stamped_inside), 0)

    @support.needs_refcounts
    def test_each_win_returns_a_new_reference_to_none(self):
        if sys.version_info >= (3, 12):
            self.skipTest("None is immortal: its reference count does not move")
        # A borrowed None handed back as a new reference would lose one
        # reference to None per game.
        games = 300
        code = textwrap.dedent("""
            import os
            before = sys.getrefcount(None)
            for _ in range(%d):
                quobble.guess_the_number()
            os.write(2, ("%%d" %% (sys.getrefcount(None) - before)).encode())
        """) % games
        with open(os.devnull, "wb") as devnull:
            result = support.run_python(code, stdin=lines_of(*ASCENDING * (games + 1)),
                                        stdout=devnull)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertLess(abs(int(result.stderr)), games // 3)

    def test_forked_child_draws_its_own_targets(self):
        if not hasattr(os, "fork"):
            self.skipTest("no fork")
        # The parent makes its generator (a game ended by end of input), then
        # each child plays one game on input and output of its own.
        children = 8
        code = textwrap.dedent("""
            import os, tempfile
            try:
                quobble.guess_the_number()
            except EOFError:
                pass
            numbers = b"".join(b"%%d\\n" %% n for n in range(1, 101))
            def play():
                with tempfile.TemporaryFile() as given, tempfile.TemporaryFile() as shown:
                    given.write(numbers)
                    given.seek(0)
                    os.dup2(given.fileno(), 0)
                    os.dup2(shown.fileno(), 1)
                    quobble.guess_the_number()
                    shown.seek(0)
                    return shown.read().splitlines()[-2]
            results = []
            for _ in range(%d):
                reader, writer = os.pipe()
                pid = os.fork()
                if pid == 0:
                    os.write(writer, play())
                    os._exit(0)
                os.close(writer)
                results.append(os.read(reader, 100))
                os.close(reader)
                os.waitpid(pid, 0)
            os.write(2, b" ".join(r.split()[-1] for r in results))
        """) % children
        result = support.run_python(code, stdin=b"")
        targets = result.stderr.split()
        self.assertEqual(len(targets), children, result.stderr)
        # Copies of one generator would all draw the same target.
        self.assertGreater(len(set(targets)), 1, targets)


    @unittest.skipUnless(sys.platform.startswith("linux"), "PID namespaces are Linux's")
    def test_forked_child_with_its_parents_pid_draws_its_own_targets(self):
        # The first process of a PID namespace is PID 1. One that has drawn
        # (a game ended by end of input) and moves its children into a
        # namespace of their own forks a child that is PID 1 too; each then
        # plays four games on input and output of its own.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        code = textwrap.dedent("""
            import ctypes, os
            folder = sys.argv[1]
            numbers = b"".join(b"%d\\n" % n for n in range(1, 101)) * 4
            libc = ctypes.CDLL(None, use_errno=True)
            CLONE_NEWPID = 0x20000000
            def play(name):
                with open(os.path.join(folder, name + ".in"), "wb+") as given:
                    given.write(numbers)
                    given.seek(0)
                    os.dup2(given.fileno(), 0)
                with open(os.path.join(folder, name + ".out"), "wb") as shown:
                    os.dup2(shown.fileno(), 1)
                    os.write(1, b"pid %d\\n" % os.getpid())
                    for _ in range(4):
                        quobble.guess_the_number()
            def in_child(body):
                pid = os.fork()
                if pid == 0:
                    try:
                        body()
                    finally:
                        os._exit(0)
                os.waitpid(pid, 0)
            def first_of_its_namespace():
                try:
                    quobble.guess_the_number()
                except EOFError:
                    pass
                if libc.unshare(CLONE_NEWPID) != 0:
                    os._exit(77)
                in_child(lambda: play("child"))
                play("parent")
            if libc.unshare(CLONE_NEWPID) != 0:
                sys.exit(77)
            in_child(first_of_its_namespace)
        """)
        result = subprocess.run([sys.executable, "-c", support.PRELUDE + code, folder], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if result.returncode == 77:
            self.skipTest("no PID namespace can be made here (needs CAP_SYS_ADMIN)")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        transcripts = {}
        for name in ["parent", "child"]:
            with open(os.path.join(folder, name + ".out"), "rb") as shown:
                transcripts[name] = shown.read()
            self.assertTrue(transcripts[name].startswith(b"pid 1\n"), transcripts[name][:20])
        targets = {name: winning_numbers(transcript) for name, transcript in transcripts.items()}
        self.assertEqual([len(found) for found in targets.values()], [4, 4], targets)
        # Copies of one generator draw the same four targets; two generators
        # do so once in 100,000,000 runs.
        self.assertNotEqual(targets["parent"], targets["child"])


class FailureTest(unittest.TestCase):

    def assertReportHead(self, line):
        match = REPORT_HEAD.match(line)
        self.assertIsNotNone(match, line)
        path = match.group(1).decode()
        self.assertEqual(path, "src/core/game.cpp")
        with open(os.path.join(PROJECT_ROOT, path), "rb") as source:
            self.assertLessEqual(int(match.group(2)), len(source.read().splitlines()))

    def test_invalid_utf8_line(self):
        # Two bad lines, each consumed with its line feed: the call after
        # each failure starts on the following line. Only the first report
        # of the process carries the note.
        stdin = lines_of(b"\xc3\x28 bad", b"0", b"\x80", b"4294967295")
        result = support.run_python(PLAY % 3, stdin=stdin)
        self.assertEqual(result.stdout, expected_game([], 1) + expected_game([0], 1)
                         + expected_game([4294967295], 1))
        failed = b"InternalFailure (" + repr(BAD_UTF8.decode()).encode() + b",)"
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 8, result.stderr)
        self.assertReportHead(lines[0])
        self.assertReportHead(lines[4])
        self.assertEqual([lines[1], lines[2], lines[3], lines[5], lines[6], lines[7]],
                         [BAD_UTF8, NOTE, failed, BAD_UTF8, failed, EOF_RESULT])

    def test_backtrace_switch(self):
        result = support.run_python(PLAY % 2, stdin=lines_of(b"\xff", b"\xff"),
                                    env={"QUOBBLE_BACKTRACE": "1"})
        self.assertNotIn(b"note:", result.stderr)
        failed = b"InternalFailure (" + repr(BAD_UTF8.decode()).encode() + b",)"
        lines = result.stderr.splitlines()
        ends = [i for i, line in enumerate(lines) if line == failed]
        self.assertEqual(len(ends), 2, result.stderr)
        self.assertEqual(ends[1], len(lines) - 1, result.stderr)
        for start, end in zip([0, ends[0] + 1], ends):
            report = lines[start:end]
            self.assertGreaterEqual(len(report), 4, result.stderr)
            self.assertReportHead(report[0])
            self.assertEqual(report[1:3], [BAD_UTF8, b"stack backtrace:"])
            frames = report[3:]
            self.assertTrue(frames)
            for frame in frames:
                self.assertRegex(frame, rb"^ *\d+: \S|^ +at \S")
            self.assertTrue(any(b"play_game" in frame for frame in frames), report)

    def test_backtrace_switch_is_read_once_at_import(self):
        # Every binary reads the switch from os.environ when the module is
        # first initialised; what the environment says later changes nothing.
        # Empty and "0" are off.
        # (the value at start or None, the code run after the import, a backtrace)
        cases = [
            ("", "", False),
            ("0", "", False),
            ("1", "", True),
            (None, "os.environ['QUOBBLE_BACKTRACE'] = '1'", False),
            ("1", "del os.environ['QUOBBLE_BACKTRACE']", True),
            ("1", "os.environ['QUOBBLE_BACKTRACE'] = '0'", True),
        ]
        for value, later, backtrace in cases:
            with self.subTest(value=value, later=later):
                env = {} if value is None else {"QUOBBLE_BACKTRACE": value}
                result = support.run_python("import os\n" + later + "\n" + PLAY % 1, stdin=lines_of(b"\xff"),
                                            env=env)
                lines = result.stderr.splitlines()
                self.assertEqual(lines[1:2], [BAD_UTF8], result.stderr)
                self.assertEqual(lines[2] == b"stack backtrace:", backtrace, result.stderr)
                self.assertEqual(NOTE in lines, not backtrace, result.stderr)

    def test_stdout_full(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        code = PLAY % 1 + "os.write(2, b'unread: ' + os.read(0, 100))\n"
        with open("/dev/full", "wb") as full:
            result = support.run_python(code, stdin=b"50\n", stdout=full)
        lines = result.stderr.splitlines()
        self.assertReportHead(lines[0])
        message = "failed printing to stdout: No space left on device (os error 28)"
        self.assertEqual(lines[1:], [
            message.encode(), NOTE,
            b"InternalFailure (" + repr(message).encode() + b",)",
            b"unread: 50"])

    def test_system_text_in_a_locale_that_is_not_utf8(self):
        # A program may set a locale whose encoding is not UTF-8; the C
        # library's error texts then come in that encoding. They are kept,
        # with U+FFFD in place of the bytes that are not UTF-8, in the report
        # and in the exception alike.
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        locales = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, locales)
        try:
            subprocess.run(["localedef", "-i", "de_DE", "-f", "ISO-8859-1",
                            os.path.join(locales, "de_DE.ISO-8859-1")],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
        except (OSError, subprocess.CalledProcessError) as e:
            self.skipTest("cannot make the de_DE.ISO-8859-1 locale (Debian's locales package): %s" % e)
        # Set by the program, not by the environment at start, which would
        # also change how the interpreter encodes the paths it imports from.
        code = "import locale; locale.setlocale(locale.LC_ALL, 'de_DE.ISO-8859-1')\n" + PLAY % 1
        env = {"LOCPATH": locales, "LANGUAGE": ""}
        with open("/dev/full", "wb") as full:
            result = support.run_python(code, stdin=b"", stdout=full, env=env)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 4, result.stderr)
        self.assertReportHead(lines[0])
        if b"No space left on device" in lines[1]:
            self.skipTest("the C library has no German texts here (Debian's libc-l10n package)")
        message = "failed printing to stdout: Auf dem Ger\ufffdt ist kein Speicherplatz mehr verf\ufffdgbar (os error 28)"
        self.assertEqual(lines[1:], [message.encode(), NOTE,
                                     b"InternalFailure (" + repr(message).encode() + b",)"])

    @unittest.skipUnless(os.environ.get("QUOBBLE_WRITE_ZERO_PRELOAD"),
                         "needs the test build's write_zero_preload library")
    def test_stdout_that_takes_no_bytes(self):
        # A write that takes nothing is a failed write, not one to repeat.
        result = support.run_python(PLAY % 1, stdin=b"50\n", timeout=20,
                                    env={"LD_PRELOAD": support.preloading(
                                        os.environ["QUOBBLE_WRITE_ZERO_PRELOAD"])})
        lines = result.stderr.splitlines()
        self.assertReportHead(lines[0])
        message = "failed printing to stdout: the stream accepted no bytes"
        self.assertEqual(lines[1:], [
            message.encode(), NOTE,
            b"InternalFailure (" + repr(message).encode() + b",)"])

    def test_game_reports_to_process_streams_not_sys_objects(self):
        code = textwrap.dedent("""
            import io, os
            fakes = io.StringIO("4294967295\\n"), io.StringIO(), io.StringIO()
            sys.stdin, sys.stdout, sys.stderr = fakes
            try:
                quobble.guess_the_number()
            except BaseException as e:
                caught = e
            sys.stdin, sys.stdout, sys.stderr = sys.__stdin__, sys.__stdout__, sys.__stderr__
            os.write(2, ("%s %r %r %r" % (type(caught).__name__, fakes[0].read(),
                                          fakes[1].getvalue(), fakes[2].getvalue())).encode())
        """)
        result = support.run_python(code, stdin=lines_of(b"0", b"\xff"))
        self.assertEqual(result.stdout, expected_game([0], 1))
        lines = result.stderr.splitlines()
        self.assertReportHead(lines[0])
        self.assertEqual(lines[1:], [BAD_UTF8, NOTE,
                                     b"InternalFailure '4294967295\\n' '' ''"])


# Plays one game with a handler for SIGUSR1 that writes to fd 1 too, so
# that the transcript shows when the handler ran.
PLAY_WITH_HANDLER = textwrap.dedent("""
    import os, signal
    signal.signal(signal.SIGUSR1, lambda number, frame: os.write(1, b"handled\\n"))
    quobble.guess_the_number()
    os.write(1, b"returned\\n")
""")


def wait_until_blocked(pid):
    """Waits (a few seconds at most) until process `pid` sleeps in the
    kernel, then a little longer."""
    deadline = time.time() + 5
    while time.time() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            break
        if state == "S":
            break
        time.sleep(0.01)
    time.sleep(0.2)


def interrupt(child):
    """Sends SIGUSR1 to `child`, which sleeps in a system call, and waits
    (a few seconds at most) until no signal is pending for it: the call has
    been interrupted before the test gives it anything to do."""
    child.send_signal(signal.SIGUSR1)
    deadline = time.time() + 5
    while time.time() < deadline:
        try:
            with open("/proc/%d/status" % child.pid) as f:
                pending = [line.split()[1] for line in f if line.startswith(("SigPnd:", "ShdPnd:"))]
        except OSError:
            break
        if all(int(mask, 16) == 0 for mask in pending):
            break
        time.sleep(0.01)
    time.sleep(0.2)


@unittest.skipUnless(hasattr(signal, "SIGUSR1"), "POSIX signals")
class SignalTest(unittest.TestCase):
    # A signal that arrives while the game waits for input interrupts
    # the system call; the call is made again, the game goes on, and the
    # Python handler runs once the game has returned.

    def finished(self, transcript, skipped):
        target = winning_numbers(transcript)
        self.assertEqual(len(target), 1, transcript[-200:])
        expected = expected_game([None] * skipped + list(range(1, target[0] + 1)), target[0])
        self.assertEqual(transcript, expected + b"handled\nreturned\n")

    def test_signal_during_a_blocked_read(self):
        child = support.start_python(PLAY_WITH_HANDLER)
        with child:
            received = b""
            while len(received) < len(WELCOME + PROMPT):
                chunk = os.read(child.stdout.fileno(), 100)
                if not chunk:
                    self.fail(child.stderr.read())
                received += chunk
            wait_until_blocked(child.pid)
            interrupt(child)
            rest, errors = child.communicate(lines_of(*ASCENDING), timeout=60)
        self.assertEqual(errors, b"")
        self.finished(received + rest, 0)

    def test_signal_during_a_blocked_write(self):
        # Far more prompts than a pipe holds: the game blocks in a write
        # until the test reads.
        skipped = 4000
        with tempfile.TemporaryFile() as stdin:
            stdin.write(lines_of(*[b"x"] * skipped + ASCENDING))
            stdin.seek(0)
            child = support.start_python(PLAY_WITH_HANDLER, stdin=stdin)
            with child:
                wait_until_blocked(child.pid)
                interrupt(child)
                transcript, errors = child.communicate(timeout=60)
        self.assertEqual(errors, b"")
        self.finished(transcript, skipped)


class StandardStreamsTest(unittest.TestCase):

    def test_no_standard_output(self):
        code = "import os\nos.close(1)\n" + PLAY % 1
        result = support.run_python(code, stdin=lines_of(*ASCENDING))
        self.assertIn(b"returned None\n", result.stderr)
        self.assertNotIn(b"failed at", result.stderr)

    def test_read_ahead_stays_with_the_module(self):
        code = textwrap.dedent("""
            import os
            quobble.guess_the_number()
            os.write(2, ("sys.stdin sees %r\\n" % (sys.stdin.read(),)).encode())
        """) + PLAY % 1
        with tempfile.TemporaryFile() as stdin:
            stdin.write(lines_of(*ASCENDING + [b"4294967295"]))
            stdin.seek(0)
            result = support.run_python(code, stdin=stdin)
        first = winning_numbers(result.stdout)[0]
        first_game = expected_game(range(1, 101), first)
        second_game = result.stdout[len(first_game):]
        # The second game goes on from the line after the winning one.
        rest = list(range(first + 1, 101)) + [4294967295]
        winners = winning_numbers(second_game)
        second = winners[0] if winners else 1
        self.assertEqual(result.stdout, first_game + expected_game(rest, second))
        outcome = b"returned None" if winners else EOF_RESULT
        self.assertEqual(result.stderr, b"sys.stdin sees ''\n" + outcome + b"\n")

    def test_forked_child_does_not_replay_the_lines_read_ahead(self):
        # The parent's game reads all its input at once and wins, leaving
        # lines read ahead; then a forked child plays. It reads what is in
        # the file descriptor when it plays: the lines written after the
        # fork. (multiprocessing closes the child's sys.stdin, not fd 0.)
        if not hasattr(os, "fork"):
            self.skipTest("no fork")
        code = textwrap.dedent("""
            import multiprocessing, os
            def play():
                try:
                    quobble.guess_the_number()
                except EOFError:
                    os.write(2, b"child: EOFError\\n")
                else:
                    os.write(2, b"child: returned\\n")
            quobble.guess_the_number()
            if sys.argv[1] == "os.fork":
                pid = os.fork()
                if pid == 0:
                    try:
                        play()
                    finally:
                        os._exit(0)
                os.waitpid(pid, 0)
            else:
                child = multiprocessing.get_context("fork").Process(target=play)
                child.start()
                child.join()
        """)
        parent_input = lines_of(*ASCENDING + [b"read ahead"] * 3)
        for way in ["os.fork", "multiprocessing"]:
            with self.subTest(way=way):
                # Unbuffered, so that communicate() finds everything that
                # readline() has not taken.
                process = subprocess.Popen([sys.executable, "-c", support.PRELUDE + code, way], bufsize=0,
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.addCleanup(self.close_process, process)
                # One write, which the parent's first read takes whole.
                process.stdin.write(parent_input)
                transcript = b""
                while not transcript.endswith(WIN):
                    line = process.stdout.readline()
                    self.assertTrue(line, transcript)
                    transcript += line
                parent_target = winning_numbers(transcript)[0]
                self.assertEqual(transcript, expected_game(range(1, 101), parent_target))
                child_transcript, errors = process.communicate(lines_of(*ASCENDING), timeout=60)
                child_target = winning_numbers(child_transcript)[0]
                self.assertEqual((child_transcript, errors),
                                 (expected_game(range(1, 101), child_target), b"child: returned\n"))

    @staticmethod
    def close_process(process):
        if process.poll() is None:
            process.kill()
        for stream in (process.stdin, process.stdout, process.stderr):
            stream.close()
        process.wait()

    def test_streams_open_in_the_wrong_mode(self):
        # An open descriptor that refuses the operation is a failure, not a
        # missing stream.
        with tempfile.NamedTemporaryFile() as scratch:
            cases = [
                ("stdout read-only", {"stdin": b"50\n", "stdout": open(os.devnull, "rb")},
                 "failed printing to stdout: Bad file descriptor (os error 9)"),
                ("stdin write-only", {"stdin": open(scratch.name, "wb")},
                 'Failed to read line: Os { code: 9, kind: Uncategorized, message: "Bad file descriptor" }'),
            ]
            for name, streams, message in cases:
                with self.subTest(name):
                    for stream in streams.values():
                        if not isinstance(stream, bytes):
                            self.addCleanup(stream.close)
                    result = support.run_python(PLAY % 1, **streams)
                    lines = result.stderr.splitlines()
                    self.assertEqual(len(lines), 4, result.stderr)
                    self.assertRegex(lines[0], REPORT_HEAD)
                    self.assertEqual(lines[1:], [message.encode(), NOTE,
                                                 b"InternalFailure (" + repr(message).encode() + b",)"])

    def test_input_buffered_by_sys_stdin_is_not_seen(self):
        code = "sys.stdin.readline()\n" + PLAY % 1
        with tempfile.TemporaryFile() as stdin:
            stdin.write(lines_of(*ASCENDING))
            stdin.seek(0)
            result = support.run_python(code, stdin=stdin)
        self.assertEqual(result.stdout, expected_game([], 1))
        self.assertEqual(result.stderr, EOF_RESULT + b"\n")

    def test_arguments_rejected_before_the_game(self):
        for call in ("quobble.guess_the_number(1)", "quobble.guess_the_number(x=1)"):
            with self.subTest(call):
                code = textwrap.dedent("""
                    import os
                    try:
                        %s
                    except TypeError:
                        os.write(2, b"TypeError\\n")
                    os.write(2, b"unread: " + os.read(0, 100))
                """) % call
                result = support.run_python(code, stdin=b"50\n")
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, b"TypeError\nunread: 50\n")


if __name__ == "__main__":
    unittest.main()
