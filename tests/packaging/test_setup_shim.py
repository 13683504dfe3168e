"""setup.py, which pip before 19.0 runs: the commands it answers and where
`install` puts the module. (pip 18.1 runs it for real in the install tests
of CPython 3.6; these cases cover the options those runs do not give.)"""

import contextlib
import io
import os
import runpy
import site
import sysconfig
import tempfile
import unittest
from unittest import mock

import binaries

SETUP = runpy.run_path(os.path.join(binaries.REPO, "setup.py"), run_name="setup_shim")
quobble_build = SETUP["quobble_build"]


class SetupShimTest(unittest.TestCase):

    def test_egg_info_writes_the_metadata(self):
        with tempfile.TemporaryDirectory() as base:
            SETUP["main"](["--no-user-cfg", "egg_info", "--egg-base", base])
            with open(os.path.join(base, "quobble.egg-info", "PKG-INFO"), encoding="utf-8") as pkg_info:
                self.assertEqual(pkg_info.read(), quobble_build.metadata_text())

    def test_bdist_wheel_builds_into_the_named_folder(self):
        with mock.patch.object(quobble_build, "build_wheel") as build_wheel:
            SETUP["main"](["bdist_wheel", "-d", "/tmp/wheels"])
        build_wheel.assert_called_once_with("/tmp/wheels")

    def test_other_commands_are_refused(self):
        for arguments in (["sdist"], ["build_ext"], []):
            with self.subTest(arguments=arguments), contextlib.redirect_stderr(io.StringIO()):
                with self.assertRaises(SystemExit) as refused:
                    SETUP["main"](arguments)
                self.assertIn("serves old pip only", str(refused.exception.code))

    def test_install_target_folders(self):
        platlib = sysconfig.get_path("platlib")
        prefixed = sysconfig.get_path("platlib", vars={"base": "/opt/p", "platbase": "/opt/p"})
        cases = [
            ([], platlib),
            (["--prefix", "/opt/p"], prefixed),
            (["--root", "/stage"], "/stage" + platlib),
            (["--root", "/stage", "--prefix", "/opt/p"], "/stage" + prefixed),
            (["--home", "/h"], "/h/lib/python"),
            (["--user", "--prefix="], site.getusersitepackages()),
        ]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                options = SETUP["install_parser"]().parse_args(arguments + ["--record", "r.txt"])
                self.assertEqual(SETUP["_target_folder"](options), expected)


if __name__ == "__main__":
    unittest.main()
