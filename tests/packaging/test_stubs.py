"""The type stub as installed from the manylinux wheel (in QUOBBLE_DIST_DIR)
into a virtual environment of this interpreter that also sees its system
packages (Debian's mypy): mypy.stubtest finds it matching the module, and
mypy, type-checking code that uses quobble, reads it."""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

import binaries

DIST = os.environ.get("QUOBBLE_DIST_DIR", os.path.join(binaries.REPO, "dist"))

USER_CODE = textwrap.dedent("""\
    import quobble
    total: str = quobble.sum_as_string(2, b=3)
    count: int = quobble.sum_as_string(2, 3)
    quobble.sum_as_string("2", 3)
    reveal_type(quobble.guess_the_number)
    quobble.guess_the_number(1)
    reveal_type(quobble.sum_as_string)
""")


class InstalledStubTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        venv = os.path.join(cls.folder, "venv")
        subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True)
        cls.python = os.path.join(venv, "bin", "python")
        cls.env = {name: value for name, value in os.environ.items()
                   if not name.startswith(("PIP_", "MYPY")) and name not in ("QUOBBLE_MODULE_DIR", "PYTHONPATH")}
        cls.env.update(PIP_CONFIG_FILE=os.devnull, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
        wheel, = glob.glob(os.path.join(DIST, "quobble-*-cp36-abi3-*.manylinux2014_x86_64.whl"))
        subprocess.run([cls.python, "-m", "pip", "install", "--no-cache-dir", wheel], env=cls.env, check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def run_in_venv(self, *arguments):
        return subprocess.run([self.python] + list(arguments), env=self.env, cwd=self.folder,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)

    def test_stubtest_finds_the_stub_matching_the_module(self):
        result = self.run_in_venv("-m", "mypy.stubtest", "quobble")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("Success: no issues found in 1 module", result.stdout)

    def test_the_two_installed_stubs_are_one_text(self):
        location = self.run_in_venv("-c", "import os, quobble; print(os.path.dirname(quobble.__file__))")
        site_packages = location.stdout.strip()
        with open(os.path.join(site_packages, "quobble.pyi"), "rb") as beside_module, \
                open(os.path.join(site_packages, "quobble-stubs", "__init__.pyi"), "rb") as package:
            self.assertEqual(beside_module.read(), package.read())

    def test_each_function_of_the_stub_has_a_docstring_that_starts_as_the_modules(self):
        # What an editor shows on hover: the stub's docstring, whose first
        # line is the module's own where the module has one.
        code = textwrap.dedent("""\
            import ast, json, os, quobble
            path = os.path.join(os.path.dirname(quobble.__file__), "quobble.pyi")
            tree = ast.parse(open(path).read())
            print(json.dumps({f.name: [ast.get_docstring(f), getattr(quobble, f.name).__doc__]
                              for f in tree.body if isinstance(f, ast.FunctionDef)}))
        """)
        result = self.run_in_venv("-c", code)
        self.assertEqual(result.returncode, 0, result.stdout)
        docs = json.loads(result.stdout)
        self.assertEqual(sorted(docs), ["guess_the_number", "sum_as_string"])
        for name, (stub, module) in docs.items():
            with self.subTest(name=name):
                self.assertTrue(stub)
                if module:
                    self.assertEqual(stub.splitlines()[0], module.splitlines()[0])
        self.assertIn("2**64", docs["sum_as_string"][0])

    def test_mypy_reads_the_stub_when_checking_user_code(self):
        user = os.path.join(self.folder, "user.py")
        with open(user, "w") as out:
            out.write(USER_CODE)
        result = self.run_in_venv("-m", "mypy", "--no-error-summary", "--hide-error-context",
                                  "--cache-dir", os.path.join(self.folder, "mypy-cache"), user)
        errors = [line.split(": error: ")[0].rsplit(":", 1)[1]
                  for line in result.stdout.splitlines() if ": error: " in line]
        # Lines 3, 4 and 6 misuse the module; line 2 uses it as the stub says.
        self.assertEqual(errors, ["3", "4", "6"], result.stdout)
        revealed = [line.split(": note: ")[1] for line in result.stdout.splitlines() if ": note: " in line]
        self.assertEqual(revealed, ['Revealed type is "def ()"',
                                    'Revealed type is "def (a: typing.SupportsIndex, b: typing.SupportsIndex) -> '
                                    'builtins.str"'], result.stdout)


if __name__ == "__main__":
    unittest.main()
