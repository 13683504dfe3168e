"""The build backend tags a Linux wheel from what its own ELF reader finds in
the built module. Here binutils read the same files, and both must agree:
on the manylinux module of QUOBBLE_DIST_DIR, on the module that this
machine's compiler built (QUOBBLE_BUILD_MODULE), and on small fixtures."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import binaries

sys.path.insert(0, os.path.join(binaries.REPO, "build_backend"))
import quobble_build  # noqa: E402

DIST = os.environ.get("QUOBBLE_DIST_DIR", os.path.join(binaries.REPO, "dist"))
BUILD_MODULE = os.environ.get("QUOBBLE_BUILD_MODULE", os.path.join(binaries.REPO, "build", "quobble.abi3.so"))
C_LIBRARIES = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1",
               "ld-linux-x86-64.so.2"}


def glibc_at_most_2_17(version):
    parts = version[len("GLIBC_"):].split(".") if version.startswith("GLIBC_") else None
    return parts is not None and (int(parts[0]), int(parts[1])) <= (2, 17)


class ModulesTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        wheel = os.path.join(DIST, "quobble-%s-cp36-abi3-manylinux_2_17_x86_64.manylinux2014_x86_64.whl"
                             % quobble_build.VERSION)
        with zipfile.ZipFile(wheel) as archive:
            archive.extract("quobble.abi3.so", cls.folder)
        cls.modules = [os.path.join(cls.folder, "quobble.abi3.so"), BUILD_MODULE]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def read(self, path):
        with open(path, "rb") as module:
            return module.read()

    def test_needed_libraries_and_symbol_versions_agree_with_binutils(self):
        for path in self.modules:
            with self.subTest(module=path):
                machine, needed, symbols = quobble_build.elf_dependencies(self.read(path))
                self.assertEqual(machine, quobble_build.EM_X86_64)
                self.assertEqual(needed, binaries.elf_needed(path))
                _, undefined = binaries.elf_symbols(path)
                self.assertEqual(dict(symbols), undefined)

    def test_manylinux_tag_exactly_when_binutils_find_the_module_within_glibc_2_17(self):
        outcomes = []
        for path in self.modules:
            with self.subTest(module=path):
                versions = {version for _, version in binaries.elf_required_versions(path)}
                within = (all(glibc_at_most_2_17(version) for version in versions)
                          and set(binaries.elf_needed(path)) <= C_LIBRARIES)
                module = self.read(path)
                self.assertEqual(quobble_build.manylinux_problems(module) == [], within)
                tags = quobble_build.linux_platform_tags(module)
                self.assertEqual(tags, quobble_build.MANYLINUX_TAGS if within else ["linux_x86_64"])
                outcomes.append(within)
        # The zig build meets manylinux2014; g++ on a glibc newer than 2.17
        # (Debian 12 has 2.36) does not, so both answers are exercised.
        self.assertEqual(outcomes, [True, False])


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
