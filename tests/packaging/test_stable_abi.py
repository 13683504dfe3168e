"""cmake/stable_abi.txt lists the interpreter's functions and data that the
module uses, one a line, data marked ` DATA` (the EXPORTS lines of a .def
file: the Windows build makes its python3.dll import library from it).
Names marked ` PRIVATE` stay out of that import library: the Windows module
looks them up in python3.dll at run time, and the Linux modules import them.

Every name must belong to the stable ABI of CPython 3.6, the oldest that the
wheels claim: declared by the 3.6 headers with Py_LIMITED_API set to 3.6,
as a function or as data as the list says. Every name a module needs from
the interpreter must be listed for that module, and every listed name must
be needed.

Environment: QUOBBLE_TEST_INTERPRETERS (;-separated; the 3.6 one gives the
headers), QUOBBLE_LINUX_MODULES (os.pathsep-separated ELF modules),
QUOBBLE_WINDOWS_MODULE (a quobble.pyd, and the win32 one beside its
folder; checked when the files exist);
for cmake/stable_abi3t.txt, QUOBBLE_ABI3T_HEADERS (CPython 3.15 headers)
and QUOBBLE_ABI3T_MODULES (os.pathsep-separated abi3t binaries).
"""

import os
import re
import subprocess
import unittest

import binaries

LIST = os.path.join(binaries.REPO, "cmake", "stable_abi.txt")
INTERPRETERS = [p for p in os.environ.get("QUOBBLE_TEST_INTERPRETERS", "").split(";") if p]
LINUX_MODULES = [p for p in os.environ.get("QUOBBLE_LINUX_MODULES", "").split(os.pathsep) if p]
WINDOWS_MODULE = os.environ.get("QUOBBLE_WINDOWS_MODULE", "")
# The win32 row's module, built beside the win_amd64 row's.
WINDOWS_MODULES = [path for path in (WINDOWS_MODULE, os.path.join(os.path.dirname(os.path.dirname(WINDOWS_MODULE)),
                                                                 "win32", "quobble.pyd"))
                   if os.path.isfile(path)]

# Names of the 3.6 stable ABI that the python3.dll of CPython 3.6.0 does not
# export (3.6.1 added them): a module that imports one of them from
# python3.dll does not load into 3.6.0.
NOT_IN_PYTHON3_DLL_OF_3_6_0 = {"PyModule_GetNameObject"}


def headers_of_3_6():
    for interpreter in INTERPRETERS:
        output = subprocess.check_output(
            [interpreter, "-c", "import sys, sysconfig; print(sys.version_info[:2] == (3, 6)); "
                                "print(sysconfig.get_paths()['include'])"], universal_newlines=True)
        is_3_6, include = output.split("\n")[:2]
        if is_3_6 == "True" and os.path.isfile(os.path.join(include, "Python.h")):
            return include
    return None


def windows_python_imports(path):
    """What a Windows module imports from the interpreter: the names it takes
    from python3.dll, and the versioned Python DLLs (python36.dll, ...) that
    it must not need at all."""
    imports = binaries.pe_imports(path)
    versioned = sorted(dll for dll in imports if re.match(r"python3\d+(_d)?\.dll$", dll))
    return set(imports.get("python3.dll", [])), versioned


class StableAbiListTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.listed = binaries.read_stable_abi_list(LIST)
        cls.run_time = binaries.read_run_time_names(LIST)

    def test_list_is_sorted_once_each(self):
        with open(LIST, encoding="ascii") as lines:
            names = [line.split()[0] for line in lines]
        self.assertEqual(names, sorted(set(names)))

    def test_every_name_is_of_the_3_6_stable_abi_and_of_its_kind(self):
        include = headers_of_3_6()
        self.assertIsNotNone(include, "no CPython 3.6 headers among %s" % INTERPRETERS)
        with open(os.path.join(include, "patchlevel.h")) as patchlevel:
            self.assertRegex(patchlevel.read(), r'#define PY_VERSION\s+"3\.6\.')
        declared = binaries.stable_abi_declarations(include)
        wrong = {name: "listed as %s, declared %s" % (kind, declared.get(name, "nowhere"))
                 for name, kind in self.listed.items() if declared.get(name) != kind}
        self.assertEqual(wrong, {})

    def test_linux_modules_need_only_listed_names(self):
        self.assertTrue(LINUX_MODULES)
        for module in LINUX_MODULES:
            with self.subTest(module=module):
                needed = binaries.linux_python_imports(module)
                self.assertIn("PyModule_Create2", needed)
                self.assertEqual(sorted(needed - set(self.listed)), [])

    def test_every_listed_name_is_needed(self):
        needed = set()
        for module in LINUX_MODULES:
            needed |= binaries.linux_python_imports(module)
        for module in WINDOWS_MODULES:
            needed |= windows_python_imports(module)[0]
        self.assertEqual(sorted(set(self.listed) - needed), [])

    def test_what_python3_dll_of_3_6_0_lacks_is_looked_up_at_run_time(self):
        self.assertEqual(self.run_time, NOT_IN_PYTHON3_DLL_OF_3_6_0 & set(self.listed))

    @unittest.skipUnless(WINDOWS_MODULES, "no Windows module at %r" % WINDOWS_MODULE)
    def test_windows_module_imports_only_listed_names_from_python3_dll(self):
        for module in WINDOWS_MODULES:
            with self.subTest(module=module):
                from_python3, versioned = windows_python_imports(module)
                self.assertIn("PyModule_Create2", from_python3)
                self.assertEqual(sorted(from_python3 - (set(self.listed) - self.run_time)), [])
                self.assertEqual(versioned, [])

    @unittest.skipUnless(WINDOWS_MODULES, "no Windows module at %r" % WINDOWS_MODULE)
    def test_windows_module_imports_only_what_python3_dll_of_3_6_0_exports(self):
        for module in WINDOWS_MODULES:
            with self.subTest(module=module):
                from_python3, _ = windows_python_imports(module)
                self.assertIn("PyModule_Create2", from_python3)
                self.assertEqual(sorted(from_python3 & NOT_IN_PYTHON3_DLL_OF_3_6_0), [])


# cmake/stable_abi3t.txt: every name of the interpreter that the abi3t
# binary (CPython 3.15 and later, with or without the GIL) uses, in the
# same form, each declared by the 3.15 headers with Py_TARGET_ABI3T and
# Py_LIMITED_API set to 3.15, as a function or as data as the list says.
# It has no Windows module, so nothing is looked up at run time.
ABI3T_LIST = os.path.join(binaries.REPO, "cmake", "stable_abi3t.txt")
ABI3T_MODULES = [p for p in os.environ.get("QUOBBLE_ABI3T_MODULES", "").split(os.pathsep) if p]
# The headers of a CPython 3.15 (the sid root's), and the limited API and
# abi3t target that the abi3t binary is built with.
ABI3T_HEADERS = os.environ.get("QUOBBLE_ABI3T_HEADERS", "")
ABI3T_VERSION = "0x030f0000"


class Abi3tListTest(unittest.TestCase):

    def test_list_is_sorted_once_each_and_looks_up_nothing_at_run_time(self):
        with open(ABI3T_LIST, encoding="ascii") as lines:
            names = [line.split()[0] for line in lines]
        self.assertEqual(names, sorted(set(names)))
        self.assertEqual(binaries.read_run_time_names(ABI3T_LIST), set())

    def test_the_names_that_only_abi3t_has(self):
        # Reference counting and the type of an object are functions under
        # abi3t, whose object header is opaque; the game asks for the GIL
        # and detaches.
        only_abi3t = set(binaries.read_stable_abi_list(ABI3T_LIST)) - set(binaries.read_stable_abi_list(LIST))
        self.assertEqual(sorted(only_abi3t), [
            "PyCMethod_New", "PyEval_RestoreThread", "PyEval_SaveThread", "PyObject_CallObject", "PyObject_IsTrue", "PySys_GetAttrString",
            "Py_GetConstantBorrowed", "Py_TYPE", "_Py_DecRef", "_Py_IncRef"])

    @unittest.skipUnless(ABI3T_HEADERS, "no CPython 3.15 headers (QUOBBLE_ABI3T_HEADERS, set where a Debian "
                                        "sid root is named; scripts/sid-root makes one)")
    def test_every_name_is_of_the_abi3t_stable_abi_and_of_its_kind(self):
        with open(os.path.join(ABI3T_HEADERS, "patchlevel.h")) as patchlevel:
            self.assertRegex(patchlevel.read(), r'#define PY_VERSION\s+"3\.15\.')
        declared = binaries.stable_abi_declarations(ABI3T_HEADERS, ABI3T_VERSION, abi3t=True)
        wrong = {name: "listed as %s, declared %s" % (kind, declared.get(name, "nowhere"))
                 for name, kind in binaries.read_stable_abi_list(ABI3T_LIST).items() if declared.get(name) != kind}
        self.assertEqual(wrong, {})

    @unittest.skipUnless(ABI3T_MODULES, "no abi3t binary built (QUOBBLE_ABI3T_MODULES)")
    def test_abi3t_modules_need_exactly_the_listed_names(self):
        listed = set(binaries.read_stable_abi_list(ABI3T_LIST))
        for module in ABI3T_MODULES:
            with self.subTest(module=module):
                needed = binaries.linux_python_imports(module)
                self.assertNotIn("PyModule_Create2", needed)
                self.assertEqual(sorted(needed ^ listed), [])


if __name__ == "__main__":
    unittest.main()
