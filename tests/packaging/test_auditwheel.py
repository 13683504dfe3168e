"""auditwheel, the checker of Linux wheels that the Python world uses, run
inside the Debian sid root (QUOBBLE_SID_ROOT), whose python3-auditwheel
has it: the platform tag that it finds each manylinux and musllinux wheel
of QUOBBLE_DIST_DIR (the abi3t ones among them, where QUOBBLE_ABI3T_WHEELS
says that the wheel command made them) consistent with must be the one that
the wheel's name claims, and a module that the backend tags linux_x86_64 must get no
manylinux tag from it either."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import binaries
import test_release_checks

sys.path.insert(0, os.path.join(binaries.REPO, "build_backend"))
from quobble_build.metadata import VERSION  # noqa: E402
from quobble_build.target import platform_tags  # noqa: E402
from quobble_build.wheel import write_wheel  # noqa: E402
from quobble_build import release_checks  # noqa: E402

DIST = os.environ.get("QUOBBLE_DIST_DIR", os.path.join(binaries.REPO, "dist"))
SID_ROOT = os.environ.get("QUOBBLE_SID_ROOT", "")
RUN_IN_ROOT = os.path.join(binaries.REPO, "tests", "roots", "run-in-root")
# Whether the wheel command made the abi3t wheels (it had CPython 3.15 headers).
ABI3T_WHEELS = os.environ.get("QUOBBLE_ABI3T_WHEELS") == "1"


def auditwheel_tag(wheel, *options):
    """The platform tag that `auditwheel show` finds `wheel` consistent with."""
    result = subprocess.run([RUN_IN_ROOT, SID_ROOT, os.path.dirname(wheel), "--", "auditwheel", "show"]
                            + list(options) + [wheel],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    # Its report is wrapped to the width of a terminal.
    text = " ".join(result.stdout.split())
    match = re.search(r'is consistent with the following platform tag: "([^"]+)"', text)
    if result.returncode != 0 or match is None:
        raise AssertionError("auditwheel show %s:\n%s" % (wheel, result.stdout))
    return match.group(1)


@unittest.skipUnless(SID_ROOT, "no Debian sid root (QUOBBLE_SID_ROOT; scripts/sid-root makes one)")
class AuditwheelTest(unittest.TestCase):

    def setUp(self):
        self.assertTrue(os.path.isfile(os.path.join(SID_ROOT, "usr", "bin", "auditwheel")),
                        "%s has no auditwheel: remake it with scripts/sid-root" % SID_ROOT)

    def test_finds_each_manylinux_wheel_consistent_with_the_tag_it_claims(self):
        wheels = sorted(glob.glob(os.path.join(DIST, "*manylinux*.whl")))
        names = [os.path.basename(wheel) for wheel in wheels]
        self.assertIn("quobble-%s-cp36-abi3-manylinux_2_17_x86_64.manylinux2014_x86_64.whl"
                      % VERSION, names)
        if ABI3T_WHEELS:
            for machine in ("x86_64", "aarch64"):
                self.assertIn("quobble-%s-cp315-abi3.abi3t-manylinux_2_17_%s.manylinux2014_%s.whl"
                              % (VERSION, machine, machine), names)
        for wheel, name in zip(wheels, names):
            with self.subTest(wheel=name):
                # The file name's platform tags, the PEP 600 one first.
                claimed = name[:-len(".whl")].split("-")[-1].split(".")[0]
                self.assertRegex(claimed, r"^manylinux_2_17_")
                self.assertEqual(auditwheel_tag(wheel), claimed)

    def test_finds_each_musllinux_wheel_consistent_with_the_tag_it_claims(self):
        wheels = sorted(glob.glob(os.path.join(DIST, "*musllinux*.whl")))
        self.assertEqual([os.path.basename(wheel) for wheel in wheels],
                         ["quobble-%s-cp36-abi3-musllinux_1_2_%s.whl" % (VERSION, machine)
                          for machine in ("aarch64", "armv7l", "i686", "x86_64")])
        # The root is glibc's: its libc.so is a linker script, which
        # auditwheel would take for musl's C library. With no folder to look
        # in, it judges the needs by their names, as on a musl system with
        # no library beyond the C library.
        nowhere = tempfile.mkdtemp(dir=DIST)
        self.addCleanup(shutil.rmtree, nowhere)
        for wheel in wheels:
            name = os.path.basename(wheel)
            with self.subTest(wheel=name):
                claimed = name[:-len(".whl")].split("-")[-1]
                self.assertRegex(claimed, r"^musllinux_1_2_(x86_64|aarch64|armv7l|i686)$")
                self.assertEqual(auditwheel_tag(wheel, "--ldpaths", nowhere), claimed)

    def test_finds_no_musllinux_tag_for_zigs_name_of_the_c_library(self):
        # What zig links: the need of `libc.so`, which auditwheel does not
        # take for musl's C library.
        folder = tempfile.mkdtemp(dir=DIST)
        self.addCleanup(shutil.rmtree, folder)
        musl_wheel = os.path.join(DIST, "quobble-%s-cp36-abi3-musllinux_1_2_x86_64.whl" % VERSION)
        with zipfile.ZipFile(musl_wheel) as archive:
            module = archive.read("quobble.abi3.so")
        renamed = module.replace(b"libc.musl-x86_64.so.1\0", b"libc.so\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0")
        self.assertNotEqual(renamed, module)
        wheel = write_wheel(folder, ["musllinux_1_2_x86_64"], "quobble.abi3.so", renamed)
        self.assertEqual(auditwheel_tag(os.path.join(folder, wheel), "--ldpaths", folder), "linux_x86_64")

    def test_finds_no_manylinux_tag_where_the_backend_finds_none(self):
        # A weak getrandom whose version need (GLIBC_2.99) is not weak.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        with open(test_release_checks.build_newer_getrandom_module(folder, weak_symbol=True), "rb") as built:
            module = built.read()
        with self.assertRaises(ValueError):
            release_checks.manylinux_release_tags(module)
        # Packed as build_wheel packs what CMake built.
        wheel = write_wheel(folder, platform_tags(), "quobble.abi3.so", module)
        self.assertEqual(auditwheel_tag(os.path.join(folder, wheel)), "linux_x86_64")


if __name__ == "__main__":
    unittest.main()
