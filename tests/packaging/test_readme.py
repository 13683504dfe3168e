"""README's example of a failure report is the report that the modules
really write: the manylinux wheel's, and the place a build from source with
g++ shows."""

import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

import binaries

DIST = os.environ.get("QUOBBLE_DIST_DIR", os.path.join(binaries.REPO, "dist"))
BUILD_MODULE = os.environ.get("QUOBBLE_BUILD_MODULE", "")
PLACE = re.compile(r"src/core/\w+\.cpp:\d+:\d+")


def readme_section(title):
    with open(os.path.join(binaries.REPO, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n" + title + "\n")
    end = text.find("\n#", start + len(title) + 2)
    return text[start:end]


def report_of(module_dir):
    """The report that the module in `module_dir` writes when standard
    output is full."""
    code = "import sys; sys.path.insert(0, %r)\nimport quobble\ntry:\n    quobble.guess_the_number()\n" \
           "except BaseException:\n    pass\n" % module_dir
    env = {name: value for name, value in os.environ.items() if name != "QUOBBLE_BACKTRACE"}
    with open("/dev/full", "wb") as full:
        result = subprocess.run([sys.executable, "-c", code], stdin=subprocess.DEVNULL, stdout=full,
                                stderr=subprocess.PIPE, env=env, check=True, timeout=60)
    return result.stderr.decode("utf-8")


@unittest.skipUnless(os.path.exists("/dev/full") and sys.platform.startswith("linux"),
                     "needs Linux and /dev/full")
class FailureExampleTest(unittest.TestCase):

    def test_example_is_the_wheel_report(self):
        wheels = glob.glob(os.path.join(DIST, "quobble-*-cp36-abi3-manylinux_2_17_x86_64.*.whl"))
        self.assertEqual(len(wheels), 1, wheels)
        section = readme_section("### Failures")
        blocks = re.findall(r"\n```\n(.*?)```\n", section, re.S)
        self.assertEqual(len(blocks), 1, section)
        with tempfile.TemporaryDirectory() as unpacked:
            with zipfile.ZipFile(wheels[0]) as wheel:
                wheel.extractall(unpacked)
            report = report_of(unpacked)
        self.assertEqual(blocks[0], report)
        # The prose names the same place.
        places = PLACE.findall(section.replace(blocks[0], ""))
        self.assertTrue(places, section)
        self.assertEqual(places[0], PLACE.search(report).group(0))

    @unittest.skipUnless(BUILD_MODULE, "needs QUOBBLE_BUILD_MODULE, the g++ build")
    def test_place_of_a_build_from_source(self):
        section = readme_section("### Failures")
        match = re.search(r"g\+\+ 12 shows\s+`(\d+:\d+)`", section)
        self.assertTrue(match, section)
        undefined = subprocess.check_output(["nm", "-D", "--undefined-only", BUILD_MODULE],
                                            universal_newlines=True)
        if "__asan_init" in undefined:
            self.skipTest("the build is instrumented with AddressSanitizer, which the places differ in")
        report = report_of(os.path.dirname(BUILD_MODULE))
        self.assertEqual(PLACE.search(report).group(0).split(".cpp:")[1], match.group(1))


if __name__ == "__main__":
    unittest.main()
