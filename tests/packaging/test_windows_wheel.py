"""The win_amd64 wheel and the Windows side of the stable ABI list, on
fixture modules made here with mingw-w64: a quobble.pyd linked against a
python3.dll import library made from cmake/stable_abi.txt, as the Windows
build makes its own."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import unittest.mock

import binaries
import test_dist
import test_stable_abi

sys.path.insert(0, os.path.join(binaries.REPO, "build_backend"))
from quobble_build import metadata, shipped  # noqa: E402

LIST = os.path.join(binaries.REPO, "cmake", "stable_abi.txt")

FIXTURE_SOURCE = """
typedef struct _object PyObject;
__declspec(dllimport) PyObject* PyTuple_New(long long);
__declspec(dllimport) extern PyObject* PyExc_TypeError;
%s
__declspec(dllexport) PyObject* PyInit_quobble(void) {
  PyObject* made = PyTuple_New(%s);
  return made ? made : PyExc_TypeError;
}
"""


def pack_windows_module(folder, pyd):
    """The win_amd64 row's wheel of the module at `pyd`, written into
    `folder` as the backend writes it after the build."""
    with open(pyd, "rb") as built:
        module = built.read()
    return shipped.pack(folder, shipped.row_named("win_amd64"), module, "quobble.pyd", ".abi3.so")


def make_module(folder, extra_import=None):
    """Builds quobble.pyd in `folder`; `extra_import` names one more
    function to take from python3.dll, listed or not."""
    with open(LIST, encoding="ascii") as listed:
        exports = listed.read()
    if extra_import:
        exports += extra_import + "\n"
    with open(os.path.join(folder, "python3.def"), "w") as definition:
        definition.write("LIBRARY python3.dll\nEXPORTS\n" + exports)
    subprocess.run(["x86_64-w64-mingw32-dlltool", "-d", "python3.def", "-l", "libpython3.a"],
                   cwd=folder, check=True)
    declaration = "__declspec(dllimport) long long %s(void);" % extra_import if extra_import else ""
    with open(os.path.join(folder, "module.c"), "w") as source:
        source.write(FIXTURE_SOURCE % (declaration, "%s()" % extra_import if extra_import else "0"))
    # With DWARF, as the Windows build makes it, for the wheel to strip.
    subprocess.run(["x86_64-w64-mingw32-gcc", "-g", "-shared", "-nostdlib", "-e", "0", "-o", "quobble.pyd",
                    "module.c", "-L.", "-lpython3"], cwd=folder, check=True)
    return os.path.join(folder, "quobble.pyd")


class FixtureWindowsWheelTest(test_dist.WheelChecks, unittest.TestCase):
    wheel_name = "quobble-%s-cp36-abi3-win_amd64.whl" % metadata.VERSION
    module_name = "quobble.pyd"

    @classmethod
    def setUpClass(cls):
        cls.wheel_dir = tempfile.mkdtemp()
        cls.pyd = make_module(cls.wheel_dir)
        cls.built_name = pack_windows_module(cls.wheel_dir, cls.pyd)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.wheel_dir)

    def test_named_for_win_amd64(self):
        self.assertEqual(self.built_name, self.wheel_name)

    def test_holds_the_module_stripped(self):
        packed = os.path.join(self.wheel_dir, "packed", "quobble.pyd")
        os.makedirs(os.path.dirname(packed), exist_ok=True)
        with open(packed, "wb") as out:
            out.write(self.files["quobble.pyd"])
        test_dist.check_stripped_windows_module(self, packed, self.pyd)

    def test_without_the_strip_tool_nothing_is_packed(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        with unittest.mock.patch.dict(os.environ, {"PATH": folder}):
            with self.assertRaisesRegex(RuntimeError, "x86_64-w64-mingw32-strip .*binutils-mingw-w64-x86-64"):
                pack_windows_module(folder, self.pyd)
        self.assertEqual(os.listdir(folder), [])

    def test_refuses_what_is_not_its_rows_windows_dll(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        linux_module = os.path.join(folder, "quobble.pyd")
        with open(linux_module, "wb") as fake:
            fake.write(b"\x7fELF" + bytes(200))
        with self.assertRaisesRegex(RuntimeError, "win_amd64 fails its release check: not a Windows"):
            pack_windows_module(folder, linux_module)
        with open(self.pyd, "rb") as built:
            image = bytearray(built.read())
        header = int.from_bytes(image[0x3C:0x40], "little")
        image[header + 4:header + 6] = (0x14C).to_bytes(2, "little")  # i386
        with open(linux_module, "wb") as fake:
            fake.write(image)
        with self.assertRaisesRegex(RuntimeError, "win_amd64 fails its release check: the module is tagged win32 by "
                                                  "its file, not for amd64"):
            pack_windows_module(folder, linux_module)
        image[header + 4:header + 6] = (0xAA64).to_bytes(2, "little")  # ARM64
        with open(linux_module, "wb") as fake:
            fake.write(image)
        with self.assertRaisesRegex(RuntimeError, r"built for PE machine 0xaa64, neither x86-64 \(0x8664\) nor "
                                                  r"x86 \(0x14c\)"):
            pack_windows_module(folder, linux_module)
        self.assertEqual(os.listdir(folder), ["quobble.pyd"])


class WindowsImportsTest(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def test_listed_imports_are_found(self):
        imported, versioned = test_stable_abi.windows_python_imports(make_module(self.folder))
        self.assertEqual(imported, {"PyTuple_New", "PyExc_TypeError"})
        self.assertEqual(versioned, [])

    def test_unlisted_import_is_found(self):
        imported, _ = test_stable_abi.windows_python_imports(
            make_module(self.folder, extra_import="PyUnicode_AsUTF8AndSize"))
        listed = binaries.read_stable_abi_list(LIST)
        self.assertEqual(sorted(imported - set(listed)), ["PyUnicode_AsUTF8AndSize"])


if __name__ == "__main__":
    unittest.main()
