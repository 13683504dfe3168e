"""scripts/play in a fresh copy of the source tree: it says that it builds
on the first run only, plays on the console of the process, and ends with a
short line, not a traceback, when its input ends before the game."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "build_backend"))
from quobble_build import sdist  # noqa: E402

PYTHON = os.environ.get("QUOBBLE_PLAY_PYTHON", sys.executable)


class PlayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = tempfile.mkdtemp(prefix="quobble-play-")
        for name in sdist.source_files():
            destination = os.path.join(cls.tree, name)
            os.makedirs(os.path.dirname(destination), exist_ok=True)
            shutil.copy2(os.path.join(REPO, name), destination)
        # The first run, which builds.
        cls.first = cls.play(b"")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)

    @classmethod
    def play(cls, stdin):
        return subprocess.run([os.path.join(cls.tree, "scripts", "play")], input=stdin,
                              env=dict(os.environ, PYTHON=PYTHON),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)

    def test_end_of_input_ends_it_with_one_line(self):
        prompt = b"Guess the number!\nPlease input your guess.\n"
        building, rest = self.first.stdout.split(b"\n", 1)
        self.assertTrue(building.startswith(b"Building quobble in build/play/"), self.first.stdout)
        again = self.play(b"")
        for result, output in [(self.first, rest), (again, again.stdout)]:
            self.assertEqual((result.returncode, result.stderr, output),
                             (1, b"Input ended before the game did.\n", prompt))

    def test_a_game_to_the_end(self):
        # Halving the range finds any target from 1 to 100 in seven guesses;
        # the answers are read back from the game itself.
        process = subprocess.Popen([os.path.join(self.tree, "scripts", "play")], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=dict(os.environ, PYTHON=PYTHON))
        low, high = 1, 100
        transcript = []
        while True:
            line = process.stdout.readline()
            transcript.append(line)
            self.assertTrue(line, transcript)
            if line == b"Please input your guess.\n":
                guess = (low + high) // 2
                process.stdin.write(b"%d\n" % guess)
                process.stdin.flush()
            elif line.endswith(b"Too small!\n"):
                low = guess + 1
            elif line.endswith(b"Too big!\n"):
                high = guess - 1
            elif line.endswith(b"You win!\n"):
                break
        process.stdin.close()
        self.assertEqual(process.wait(timeout=900), 0)
        self.assertEqual(process.stderr.read(), b"")
        process.stdout.close()
        process.stderr.close()
        self.assertLessEqual(transcript.count(b"Please input your guess.\n"), 7)


if __name__ == "__main__":
    unittest.main()
