"""The game through the Windows platform layer, under wine: on a real wine
console (wine makes a pseudo-terminal the program's console, so reads go
through ReadConsoleW and writes through WriteConsoleW) and over pipes
(ReadFile and WriteFile).

console_driver.exe plays the game with the module's own game code and
platform layer; QUOBBLE_CONSOLE_DRIVER names it and QUOBBLE_WINE_RUN the
script that runs it under wine. Stripped as the backend strips the module
for its wheel, it shows what that module's failure reports show."""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "build_backend"))
from quobble_build import shipped  # noqa: E402

WINE_RUN = os.environ["QUOBBLE_WINE_RUN"]
DRIVER = os.environ["QUOBBLE_CONSOLE_DRIVER"]

WELCOME = b"Guess the number!\n"
PROMPT = b"Please input your guess.\n"
NOTE = b"note: run with `QUOBBLE_BACKTRACE=1` environment variable to display a backtrace\n"
REPORT_HEAD = rb"thread '<unnamed>' failed at src/core/game\.cpp:\d+:\d+:\n"
BAD_UTF8 = (b'Failed to read line: Error { kind: InvalidData, '
            b'message: "stream did not contain valid UTF-8" }\n')

# What the console adds around the program's text on the terminal: cursor
# and other control sequences, and carriage returns.
TERMINAL_CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|\r")


def child_env(**extra):
    env = dict(os.environ)
    env.pop("QUOBBLE_BACKTRACE", None)
    env["LANG"] = "C.UTF-8"
    env.update(extra)
    return env


def run_piped(args, stdin, timeout=120, **extra_env):
    return subprocess.run([WINE_RUN, DRIVER] + args, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=child_env(**extra_env), timeout=timeout)


def game_transcript(guesses, target):
    """What one game writes for input lines judged as `guesses` (a number,
    or None for a line that is not a guess), up to the win; and the guesses
    it used."""
    out = WELCOME
    for used, guess in enumerate(guesses, 1):
        out += PROMPT
        if guess is None:
            continue
        out += b"You guessed: %d\n" % guess
        if guess == target:
            return out + b"You win!\n", used
        out += b"Too small!\n" if guess < target else b"Too big!\n"
    raise AssertionError("the guesses never reach %d" % target)


def winning_numbers(transcript):
    return [int(n) for n in re.findall(rb"You guessed: (\d+)\nYou win!\n", transcript)]


class Terminal(object):
    """The driver on a pseudo-terminal: its console."""

    def __init__(self, test, mode):
        master, slave = pty.openpty()
        # Raw from the start, as the console sets the terminal when it
        # reads: no echo or line editing by the terminal itself, and Enter
        # arrives as a carriage return.
        tty.setraw(slave)
        # Wide enough that the console wraps none of the lines.
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
        self.master = master
        self.process = subprocess.Popen([WINE_RUN, DRIVER, mode], stdin=slave, stdout=slave,
                                        stderr=slave, env=child_env(), start_new_session=True)
        os.close(slave)
        self.shown = b""  # what the terminal showed, control sequences removed
        self.raw = b""
        self.position = 0
        test.addCleanup(self.close)

    def type(self, text):
        os.write(self.master, text.encode("utf-8"))

    def expect(self, pattern, timeout=60):
        """Waits until `pattern` appears after what earlier calls matched,
        and returns the match."""
        expression = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while True:
            match = expression.search(self.shown, self.position)
            if match:
                self.position = match.end()
                return match
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("%r did not appear; the terminal showed %r"
                                     % (pattern, self.shown[self.position:]))
            ready, _, _ = select.select([self.master], [], [], min(left, 0.5))
            if ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:  # the program has ended and closed the terminal
                    data = b""
                if not data and self.process.poll() is not None:
                    raise AssertionError("the program ended (%s) before %r appeared; it showed %r"
                                         % (self.process.returncode, pattern,
                                            self.shown[self.position:]))
                self.raw += data
                self.shown = TERMINAL_CONTROL.sub(b"", self.raw)

    def wait(self, timeout=60):
        return self.process.wait(timeout)

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        os.close(self.master)


class ConsoleTest(unittest.TestCase):

    def test_a_whole_game_typed_at_the_console(self):
        terminal = Terminal(self, "game")
        terminal.expect(re.escape(WELCOME + PROMPT))
        # Not a guess: no echo, no reply, only the next prompt. The emoji
        # comes from the console as a surrogate pair.
        terminal.type(u"h\u00e9llo w\u00f6rld \u2713 \U0001F3B2\r")
        between = terminal.expect(re.escape(PROMPT))
        self.assertNotIn(b"You guessed", terminal.shown[:between.start()])
        # A no-break space before and an ideographic space after: the guess 50.
        terminal.type(u"\u00a050\u3000\r")
        low, high = 1, 100
        guess = 50
        while True:
            reply = terminal.expect(rb"You guessed: (\d+)\n(Too small!|Too big!|You win!)\n")
            self.assertEqual(int(reply.group(1)), guess)
            if reply.group(2) == b"You win!":
                break
            if reply.group(2) == b"Too small!":
                low = guess + 1
            else:
                high = guess - 1
            self.assertLessEqual(low, high)
            terminal.expect(re.escape(PROMPT))
            guess = (low + high) // 2
            terminal.type(u" %d \r" % guess)
        self.assertEqual(terminal.wait(), 0)

    def test_console_text_both_ways(self):
        terminal = Terminal(self, "echo")
        terminal.expect(re.escape(b"console: in yes, out yes\n"))
        # Read through ReadConsoleW and written back through WriteConsoleW.
        text = u"na\u00efve caf\u00e9 \u00d7\u00f7 \u03a9\u03bc \u4e2d\u6587 \u00a0\u3000!"
        terminal.type(text + u"\r")
        line = terminal.expect(rb"line: ([^\n]*)\nbytes: ([0-9a-f ]*)\n")
        self.assertEqual(line.group(1).decode("utf-8"), text)
        self.assertEqual(line.group(2), text.encode("utf-8").hex(" ").encode())
        # A character outside the BMP arrives as two UTF-16 units; here only
        # its bytes are compared, since wine's terminal output shows such
        # characters as U+FFFD.
        terminal.type(u"d\U0001F3B2e\r")
        line = terminal.expect(rb"line: ([^\n]*)\nbytes: ([0-9a-f ]*)\n")
        self.assertEqual(line.group(2), b"64 f0 9f 8e b2 65")
        terminal.type(u".\r")
        self.assertEqual(terminal.wait(), 0)


    def test_failure_report_on_the_console(self):
        # Standard error is the console too: the report goes through
        # WriteConsoleW.
        terminal = Terminal(self, "fail")
        terminal.expect(rb"thread '<unnamed>' failed at [^\n]*tests/windows/console_driver\.cpp:\d+:\d+:\n" +
                        re.escape(u"na\u00efve \u2713\n".encode("utf-8") + NOTE))
        self.assertEqual(terminal.wait(), 1)


class PipeTest(unittest.TestCase):

    def test_a_whole_game(self):
        lines = [u"abc", u"\u00a050\u3000"] + [str(n) for n in range(1, 101)]
        result = run_piped(["game"], u"\n".join(lines).encode("utf-8") + b"\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        [target] = winning_numbers(result.stdout)
        expected, _ = game_transcript([None, 50] + list(range(1, 101)), target)
        self.assertEqual(result.stdout, expected)

    def test_read_ahead_lines_serve_the_next_game(self):
        # Both games read from one buffer: the second starts with the line
        # after the first game's win.
        guesses = list(range(1, 101)) * 2
        result = run_piped(["game", "2"], b"".join(b"%d\n" % n for n in guesses))
        self.assertEqual(result.returncode, 0, result.stderr)
        first, second = winning_numbers(result.stdout)
        expected, used = game_transcript(guesses, first)
        rest, _ = game_transcript(guesses[used:], second)
        self.assertEqual(result.stdout, expected + rest)

    def test_text_passes_unchanged(self):
        text = u"na\u00efve \U0001F3B2 \u00a0".encode("utf-8")
        result = run_piped(["echo"], b"one\r\n" + text + b"\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"console: in no, out no\nline: one\nbytes: 6f 6e 65\n"
                         b"line: " + text + b"\nbytes: " + text.hex(" ").encode() + b"\n")

    def test_end_of_input(self):
        result = run_piped(["game"], b"abc\n")
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(result.stdout, WELCOME + PROMPT + PROMPT)
        self.assertEqual(result.stderr, b"end of input\n")

    def test_invalid_utf8_fails_with_a_report(self):
        result = run_piped(["game"], b"\xff\n1\n")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, WELCOME + PROMPT)
        self.assertRegex(result.stderr, b"^" + REPORT_HEAD + re.escape(BAD_UTF8 + NOTE) + b"$")

    def test_backtrace_names_the_functions(self):
        result = run_piped(["game"], b"\xff\n", QUOBBLE_BACKTRACE="1")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, b"^" + REPORT_HEAD + re.escape(BAD_UTF8) + b"stack backtrace:\n")
        self.assertNotIn(NOTE, result.stderr)
        frames = result.stderr.split(b"stack backtrace:\n", 1)[1]
        self.assertRegex(frames, rb"(?m)^ +\d+: quobble::core::play_game\n +at console_driver\.exe\+0x[0-9a-f]+$")
        self.assertRegex(frames, rb"(?m)^ +\d+: main\n")

    def test_stripped_backtrace_shows_the_offsets_that_the_unstripped_file_names(self):
        # What the wheel's stripped quobble.pyd shows: with neither DWARF
        # nor a symbol table, its own frames are module and offset, the
        # offsets at which the unstripped file names the functions.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        stripped = os.path.join(folder, os.path.basename(DRIVER))
        with open(stripped, "wb") as out:
            with open(DRIVER, "rb") as driver:
                out.write(shipped.stripped_windows_image(driver.read()))
        frame = rb"(?m)^ +\d+: (?:(\S+)\n +at |<unknown> in )console_driver\.exe\+(0x[0-9a-f]+)$"
        named = re.findall(frame, run_piped(["game"], b"\xff\n", QUOBBLE_BACKTRACE="1").stderr)
        result = subprocess.run([WINE_RUN, stripped, "game"], input=b"\xff\n", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=child_env(QUOBBLE_BACKTRACE="1"), timeout=120)
        self.assertEqual(result.returncode, 1)
        unnamed = re.findall(frame, result.stderr)
        self.assertIn(b"quobble::core::play_game", [name for name, _ in named])
        self.assertEqual(unnamed, [(b"", offset) for _, offset in named])

    def test_failed_write_names_the_windows_error(self):
        process = subprocess.Popen([WINE_RUN, DRIVER, "game"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=child_env())
        process.stdout.close()  # nobody reads standard output
        _, stderr = process.communicate(b"1\n", timeout=120)
        self.assertEqual(process.returncode, 1)
        # Windows reports ERROR_NO_DATA; wine reports ERROR_PIPE_NOT_CONNECTED.
        self.assertRegex(stderr, b"^" + REPORT_HEAD +
                         rb"failed printing to stdout: [^\n]+ \(os error (232|233)\)\n" + re.escape(NOTE) + b"$")


if __name__ == "__main__":
    unittest.main()
