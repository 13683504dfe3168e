"""setup.py, which pip before 19.0 (and -e before 21.3) runs: the commands
it answers, the wheel it builds and where `install` puts its files. (pip
18.1 runs it for real in the install tests of CPython 3.6; these cases
cover the options those runs do not give.) The module build itself, which
the install tests run, is replaced here by a stand-in module file."""

import contextlib
import email.parser
import io
import os
import runpy
import site
import sysconfig
import tempfile
import unittest
import zipfile
from unittest import mock

import binaries

SETUP = runpy.run_path(os.path.join(binaries.REPO, "setup.py"), run_name="setup_shim")
# setup.py has put the backend on sys.path.
from quobble_build import cmake, metadata  # noqa: E402
STAND_IN = b"\x7fELF stand-in for the module"


def stand_in_build(config_settings=None):
    return STAND_IN, "quobble.abi3.so"


class SetupShimTest(unittest.TestCase):

    def setUp(self):
        patcher = mock.patch.object(cmake, "build_module", stand_in_build)
        patcher.start()
        self.addCleanup(patcher.stop)

    def test_egg_info_writes_the_metadata(self):
        with tempfile.TemporaryDirectory() as base:
            SETUP["main"](["--no-user-cfg", "egg_info", "--egg-base", base])
            with open(os.path.join(base, "quobble.egg-info", "PKG-INFO"), encoding="utf-8") as pkg_info:
                fields = email.parser.Parser().parse(pkg_info)
        self.assertEqual((fields["Metadata-Version"], fields["Name"], fields["Version"], fields["Requires-Python"]),
                         ("2.1", "quobble", metadata.VERSION, ">=3.6"))
        self.assertIn("Programming Language :: C++", fields.get_all("Classifier"))

    def test_bdist_wheel_builds_into_the_named_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "wheels")
            SETUP["main"](["bdist_wheel", "-d", target])
            names = os.listdir(target)
            self.assertEqual(len(names), 1, names)
            self.assertRegex(names[0], r"^quobble-%s-cp36-abi3-linux_\w+\.whl$" % metadata.VERSION)
            with zipfile.ZipFile(os.path.join(target, names[0])) as wheel:
                self.assertEqual(wheel.read("quobble.abi3.so"), STAND_IN)

    def test_other_commands_are_refused(self):
        for arguments in (["sdist"], ["build_ext"], []):
            with self.subTest(arguments=arguments), contextlib.redirect_stderr(io.StringIO()):
                with self.assertRaises(SystemExit) as refused:
                    SETUP["main"](arguments)
                self.assertIn("serves old pip only", str(refused.exception.code))

    def test_install_puts_the_files_where_the_options_say_and_records_them(self):
        # Staged under --root, the files land at the root plus the folder a
        # plain install would use, and the record names them without it.
        plain = sysconfig.get_path("platlib")
        cases = [
            ([], plain),
            (["--home", "{tmp}/h"], "{tmp}/h/lib/python"),
            (["--user", "--prefix="], site.getusersitepackages()),
        ]
        for arguments, folder in cases:
            with self.subTest(arguments=arguments), tempfile.TemporaryDirectory() as tmp:
                arguments = [argument.format(tmp=tmp) for argument in arguments]
                folder = folder.format(tmp=tmp)
                root = os.path.join(tmp, "stage")
                record = os.path.join(tmp, "record.txt")
                SETUP["main"](["install", "--root", root, "--record", record] + arguments)
                staged = os.path.join(root, os.path.abspath(folder).lstrip(os.sep))
                with open(os.path.join(staged, "quobble.abi3.so"), "rb") as module:
                    self.assertEqual(module.read(), STAND_IN)
                self.assertTrue(os.path.isfile(os.path.join(staged, "quobble.pyi")))
                with open(record, encoding="utf-8") as lines:
                    recorded = lines.read().splitlines()
                self.assertIn(os.path.join(os.path.abspath(folder), "quobble.abi3.so"), recorded)
                for path in recorded:
                    self.assertTrue(os.path.isfile(root + path), path)


if __name__ == "__main__":
    unittest.main()
