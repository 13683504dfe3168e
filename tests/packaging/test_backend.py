"""The build backend tags a Linux wheel from what its own ELF reader finds in
the built module. Here binutils read the same files, and both must agree:
on the manylinux modules of QUOBBLE_DIST_DIR (x86_64 and aarch64), on the
module that this machine's compiler built (QUOBBLE_BUILD_MODULE), and on
small fixtures."""

import os
import shutil
import struct
import subprocess
import sys
import sysconfig
import tempfile
import unittest
import zipfile

import binaries

sys.path.insert(0, os.path.join(binaries.REPO, "build_backend"))
import quobble_build  # noqa: E402

DIST = os.environ.get("QUOBBLE_DIST_DIR", os.path.join(binaries.REPO, "dist"))
BUILD_MODULE = os.environ.get("QUOBBLE_BUILD_MODULE", os.path.join(binaries.REPO, "build", "quobble.abi3.so"))
C_LIBRARIES = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1"}
# Each machine's ELF number and glibc's loader there.
MACHINES = {"x86_64": (62, "ld-linux-x86-64.so.2"), "aarch64": (183, "ld-linux-aarch64.so.1")}


def glibc_at_most_2_17(version):
    parts = version[len("GLIBC_"):].split(".") if version.startswith("GLIBC_") else None
    return parts is not None and (int(parts[0]), int(parts[1])) <= (2, 17)


class ModulesTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        # (path, machine) of each module.
        cls.modules = []
        for machine in ("x86_64", "aarch64"):
            wheel = os.path.join(DIST, "quobble-%s-cp36-abi3-manylinux_2_17_%s.manylinux2014_%s.whl"
                                 % (quobble_build.VERSION, machine, machine))
            with zipfile.ZipFile(wheel) as archive:
                archive.extract("quobble.abi3.so", os.path.join(cls.folder, machine))
            cls.modules.append((os.path.join(cls.folder, machine, "quobble.abi3.so"), machine))
        cls.modules.append((BUILD_MODULE, "x86_64"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def read(self, path):
        with open(path, "rb") as module:
            return module.read()

    def test_needed_libraries_and_symbol_versions_agree_with_binutils(self):
        for path, machine_name in self.modules:
            with self.subTest(module=path):
                machine, needed, symbols = quobble_build.elf_dependencies(self.read(path))
                self.assertEqual(machine, MACHINES[machine_name][0])
                self.assertEqual(needed, binaries.elf_needed(path))
                _, undefined = binaries.elf_symbols(path)
                self.assertEqual(dict(symbols), undefined)

    def test_manylinux_tag_exactly_when_binutils_find_the_module_within_glibc_2_17(self):
        outcomes = []
        for path, machine in self.modules:
            with self.subTest(module=path):
                versions = {version for _, version in binaries.elf_required_versions(path)}
                within = (all(glibc_at_most_2_17(version) for version in versions)
                          and set(binaries.elf_needed(path)) <= C_LIBRARIES | {MACHINES[machine][1]})
                module = self.read(path)
                self.assertEqual(quobble_build.manylinux_problems(module) == [], within)
                tags = quobble_build.linux_platform_tags(module)
                expected = ["manylinux_2_17_" + machine, "manylinux2014_" + machine] if within else [
                    "linux_" + machine]
                self.assertEqual(tags, expected)
                outcomes.append(within)
        # The zig builds meet manylinux2014; g++ on a glibc newer than 2.17
        # (Debian 12 has 2.36) does not, so both answers are exercised.
        self.assertEqual(outcomes, [True, True, False])


class FixtureTest(unittest.TestCase):
    """Shared objects built here with g++, each with one fault."""

    def build(self, source, *flags):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(folder, "fixture.c"), "w") as out:
            out.write(source)
        library = os.path.join(folder, "fixture.so")
        subprocess.run(["g++", "-x", "c", "-shared", "-fPIC", "-o", library,
                        os.path.join(folder, "fixture.c")] + list(flags), check=True)
        with open(library, "rb") as built:
            return built.read()

    def test_unversioned_need_that_is_not_the_interpreters(self):
        # What a C library function missing from the glibc that the
        # toolchain targets looks like: undefined, with no version.
        module = self.build("int PyTuple_Size(void*); int newer_libc_function(void);\n"
                            "int PyInit_quobble(void) { return newer_libc_function() + PyTuple_Size(0); }\n")
        self.assertEqual(quobble_build.manylinux_problems(module),
                         ["needs newer_libc_function from no named version"])

    def test_library_beyond_the_c_library(self):
        module = self.build("int PyInit_quobble(void) { return 0; }\n", "-Wl,--no-as-needed", "-lstdc++")
        problems = quobble_build.manylinux_problems(module)
        self.assertIn("needs libstdc++.so.6, which is not part of the C library", problems)

    def test_platform_tag_names_the_machine_of_the_elf_header(self):
        # A module that needs libstdc++ gets the plain tag of the machine
        # its header names, whatever machine runs the backend; a machine
        # without manylinux wheels gets this interpreter's platform.
        module = self.build("int PyInit_quobble(void) { return 0; }\n", "-Wl,--no-as-needed", "-lstdc++")
        here = sysconfig.get_platform().replace("-", "_").replace(".", "_")
        cases = [
            (62, ["linux_x86_64"], None),
            (183, ["linux_aarch64"], None),
            (243, [here], "built for ELF machine 243, neither x86_64 nor aarch64"),
        ]
        for machine, tags, problem in cases:
            with self.subTest(machine=machine):
                patched = module[:18] + struct.pack("<H", machine) + module[20:]
                self.assertEqual(quobble_build.linux_platform_tags(patched), tags)
                problems = quobble_build.manylinux_problems(patched)
                self.assertIn("needs libstdc++.so.6, which is not part of the C library", problems)
                if problem:
                    self.assertIn(problem, problems)
                else:
                    self.assertFalse([p for p in problems if "machine" in p], problems)

    def test_not_an_elf_file(self):
        with self.assertRaises(ValueError):
            quobble_build.elf_dependencies(b"MZ" + bytes(100))


class MissingToolsTest(unittest.TestCase):
    """Without CMake or a C++ compiler, the build stops with one sentence that
    names what to install."""

    def test_one_sentence_for_each_missing_tool(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        os.symlink(shutil.which("cmake"), os.path.join(folder, "cmake"))
        cases = [
            ("/nonexistent", "building quobble needs CMake 3.20 or later"),
            (folder, "building quobble needs a C++ compiler, g++ 12 or later or clang++ 16 or later"),
        ]
        saved = dict(os.environ)
        self.addCleanup(os.environ.update, saved)
        os.environ.pop("CXX", None)
        for path, sentence in cases:
            with self.subTest(path=path):
                os.environ["PATH"] = path
                with self.assertRaises(RuntimeError) as caught:
                    quobble_build.build_module()
                self.assertTrue(str(caught.exception).startswith(sentence), caught.exception)
                self.assertNotIn("\n", str(caught.exception))


class InterpreterTagsTest(unittest.TestCase):
    """The interpreter and ABI tags come from the module's file name ending,
    which PyPy's pip matches against its own SOABI."""

    def test_tags_of_each_abi(self):
        cases = [
            (".abi3.so", "cp36-abi3"),
            (".pypy39-pp73-x86_64-linux-gnu.so", "pp39-pypy39_pp73"),
            (".pypy311-pp80-x86_64-linux-gnu.so", "pp311-pypy311_pp80"),
            (".pypy310-pp73-aarch64-linux-gnu.so", "pp310-pypy310_pp73"),
        ]
        for suffix, tags in cases:
            with self.subTest(suffix=suffix):
                self.assertEqual(quobble_build.interpreter_tags(suffix), tags)

    def test_other_abis_are_refused(self):
        for suffix in [".cpython-311-x86_64-linux-gnu.so", ".so", ".pypy39-x86_64-linux-gnu.so", ""]:
            with self.subTest(suffix=suffix):
                with self.assertRaises(RuntimeError):
                    quobble_build.interpreter_tags(suffix)


if __name__ == "__main__":
    unittest.main()
