"""The wheel command's release checks (scripts/release_checks.py) give a
Linux wheel the manylinux tags from what their own ELF reader finds in the
built module. Here binutils read the same files, and both must agree:
on the manylinux modules of QUOBBLE_DIST_DIR (x86_64 and aarch64), on the
module that this machine's compiler built (QUOBBLE_BUILD_MODULE), and on
small fixtures."""

import ctypes
import glob
import importlib.util
import os
import re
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
sys.path.insert(0, os.path.join(binaries.REPO, "scripts"))
import quobble_build  # noqa: E402
import release_checks  # noqa: E402

DIST = os.environ.get("QUOBBLE_DIST_DIR", os.path.join(binaries.REPO, "dist"))
BUILD_MODULE = os.environ.get("QUOBBLE_BUILD_MODULE", os.path.join(binaries.REPO, "build", "quobble.abi3.so"))
C_LIBRARIES = release_checks.C_LIBRARIES
# Each machine's ELF number and glibc's loader there.
MACHINES = {"x86_64": (62, "ld-linux-x86-64.so.2"), "aarch64": (183, "ld-linux-aarch64.so.1")}


def build_library(folder, name, source, *flags):
    """Compiles the C `source` with g++ into the shared object `name` in
    `folder`; returns its path."""
    with open(os.path.join(folder, name + ".c"), "w") as out:
        out.write(source)
    library = os.path.join(folder, name)
    subprocess.run(["g++", "-x", "c", "-shared", "-fPIC", "-o", library, os.path.join(folder, name + ".c")]
                   + list(flags), check=True)
    return library


# A module that calls getrandom where the C library has it, linked against
# a stand-in libc.so.6 that defines it at version GLIBC_2.99: the module
# needs that version of libc.so.6, which no glibc has.
NEWER_GETRANDOM = "long getrandom(void* buffer, unsigned long length, unsigned flags) { return 0; }\n"
GETRANDOM_CALLER = """long getrandom(void*, unsigned long, unsigned) %s;
int PyInit_quobble(void) { char byte; return getrandom ? (int)getrandom(&byte, 1, 0) : 0; }
"""


def build_newer_getrandom_module(folder, weak_symbol):
    """Builds fixture.so in `folder`, whose only need is getrandom@GLIBC_2.99
    of libc.so.6, bound weakly or not; returns its path."""
    stand_in = os.path.join(folder, "stand-in")
    os.mkdir(stand_in)
    with open(os.path.join(stand_in, "versions.map"), "w") as versions:
        versions.write("GLIBC_2.99 { global: getrandom; local: *; };\n")
    libc = build_library(stand_in, "libc.so.6", NEWER_GETRANDOM, "-nostdlib", "-Wl,-soname,libc.so.6",
                         "-Wl,--version-script=" + os.path.join(stand_in, "versions.map"))
    return build_library(folder, "fixture.so", GETRANDOM_CALLER % ("__attribute__((weak))" if weak_symbol else ""),
                         "-nostdlib", "-x", "none", "-Wl,--no-as-needed", libc)


def mark_version_needs_weak(path):
    """Sets VER_FLG_WEAK on every entry of the file's .gnu.version_r, at the
    places that readelf shows."""
    text = subprocess.check_output(["readelf", "-V", "-W", path], universal_newlines=True)
    section = int(re.search(r"'\.gnu\.version_r'.*\n.*Offset: (0x[0-9a-f]+)", text).group(1), 16)
    with open(path, "r+b") as library:
        for entry in re.findall(r"(0x[0-9a-f]+):\s+Name: \S+\s+Flags:", text):
            library.seek(section + int(entry, 16) + 4)  # vna_flags, after vna_hash
            library.write((2).to_bytes(2, "little"))


def loader_refusal(path):
    """What the dynamic loader of this machine says when it refuses the
    library at `path`; None when it loads it."""
    try:
        ctypes.CDLL(path)
    except OSError as error:
        return str(error)
    return None


def glibc_at_most_2_17(version):
    parts = version[len("GLIBC_"):].split(".") if version.startswith("GLIBC_") else None
    return parts is not None and (int(parts[0]), int(parts[1])) <= (2, 17)


def assert_verdict(test, problems_of, tags_of, module, problems, tags):
    """A release check's verdict on `module`: the `problems` it finds, and
    the `tags` it gives, or, for None, a refusal."""
    test.assertEqual(problems_of(module), problems)
    if tags is None:
        with test.assertRaises(ValueError):
            tags_of(module)
    else:
        test.assertEqual(tags_of(module), tags)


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
                machine, needed, symbols = release_checks.elf_dependencies(self.read(path))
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
                self.assertEqual(release_checks.manylinux_problems(module) == [], within)
                if within:
                    self.assertEqual(release_checks.manylinux_release_tags(module),
                                     ["manylinux_2_17_" + machine, "manylinux2014_" + machine])
                else:
                    with self.assertRaises(ValueError):
                        release_checks.manylinux_release_tags(module)
                outcomes.append(within)
        # The zig builds meet manylinux2014; g++ on a glibc newer than 2.17
        # (Debian 12 has 2.36) does not, so both answers are exercised.
        self.assertEqual(outcomes, [True, True, False])


class VersionNeedsTest(unittest.TestCase):
    """The version needs of every module in a manylinux wheel of
    QUOBBLE_DIST_DIR and of this machine's build, as binutils read them."""

    def test_version_needs_agree_with_binutils(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        modules = [BUILD_MODULE]
        for wheel in sorted(glob.glob(os.path.join(DIST, "*manylinux*.whl"))):
            with zipfile.ZipFile(wheel) as archive:
                name, = [name for name in archive.namelist() if name.endswith(".so")]
                target = os.path.join(folder, os.path.basename(wheel))
                archive.extract(name, target)
                modules.append(os.path.join(target, name))
        self.assertGreater(len(modules), 1, "no manylinux wheel in %s" % DIST)
        for path in modules:
            with self.subTest(module=path):
                with open(path, "rb") as module:
                    needs = release_checks.elf_version_needs(module.read())
                self.assertTrue(needs)
                self.assertEqual(needs, binaries.elf_version_needs(path))


class FixtureTest(unittest.TestCase):
    """Shared objects built here with g++, each with one fault."""

    def folder(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        return folder

    def build(self, source, *flags):
        with open(build_library(self.folder(), "fixture.so", source, *flags), "rb") as built:
            return built.read()

    def test_unversioned_need_that_is_not_the_interpreters(self):
        # What a C library function missing from the glibc that the
        # toolchain targets looks like: undefined, with no version.
        module = self.build("int PyTuple_Size(void*); int newer_libc_function(void);\n"
                            "int PyInit_quobble(void) { return newer_libc_function() + PyTuple_Size(0); }\n")
        self.assertEqual(release_checks.manylinux_problems(module),
                         ["needs newer_libc_function from no named version"])

    def test_library_beyond_the_c_library(self):
        module = self.build("int PyInit_quobble(void) { return 0; }\n", "-Wl,--no-as-needed", "-lstdc++")
        problems = release_checks.manylinux_problems(module)
        self.assertIn("needs libstdc++.so.6, which is not part of the C library", problems)

    def test_manylinux_tags_name_the_machine_of_the_elf_header(self):
        # A cross build is tagged for the machine its header names, whatever
        # machine runs the check; another machine has no manylinux wheel.
        module = self.build("int PyInit_quobble(void) { return 0; }\n")
        cases = [
            (62, ["manylinux_2_17_x86_64", "manylinux2014_x86_64"]),
            (183, ["manylinux_2_17_aarch64", "manylinux2014_aarch64"]),
            (243, None),
        ]
        for machine, tags in cases:
            with self.subTest(machine=machine):
                patched = module[:18] + struct.pack("<H", machine) + module[20:]
                if tags:
                    self.assertEqual(release_checks.manylinux_release_tags(patched), tags)
                else:
                    with self.assertRaisesRegex(ValueError, "built for ELF machine 243, neither x86_64 nor aarch64"):
                        release_checks.manylinux_release_tags(patched)

    def test_version_needs_are_judged_as_the_loader_judges_them(self):
        # This machine's glibc lacks GLIBC_2.99 as glibc 2.17 does, so its
        # loader gives the verdict that a manylinux2014 system would. A
        # weak symbol does not make its version need weak: only the need's
        # own flag does.
        needs_version = "needs version GLIBC_2.99 of libc.so.6"
        needs_symbol = "needs getrandom@GLIBC_2.99"
        cases = [
            # weak symbol, weak need, problems
            (True, False, [needs_version]),
            (True, True, []),
            (False, False, [needs_symbol, needs_version]),
            (False, True, [needs_symbol]),
        ]
        for weak_symbol, weak_need, problems in cases:
            with self.subTest(weak_symbol=weak_symbol, weak_need=weak_need):
                path = build_newer_getrandom_module(self.folder(), weak_symbol)
                if weak_need:
                    mark_version_needs_weak(path)
                with open(path, "rb") as built:
                    module = built.read()
                self.assertEqual(binaries.elf_version_needs(path), [("libc.so.6", "GLIBC_2.99", weak_need)])
                self.assertEqual(release_checks.elf_version_needs(module), binaries.elf_version_needs(path))
                self.assertEqual(release_checks.manylinux_problems(module), problems)
                refusal = loader_refusal(path)
                if problems:
                    self.assertIn("GLIBC_2.99", refusal or "(loaded)")
                else:
                    self.assertIsNone(refusal)

    def test_not_an_elf_file(self):
        with self.assertRaises(ValueError):
            release_checks.elf_dependencies(b"MZ" + bytes(100))


class MacosReleaseCheckTest(unittest.TestCase):
    """The macOS check of the wheel command on the modules of the macOS
    wheels: as packed, and each with one fault put into its bytes."""

    def module(self, machine):
        wheel = os.path.join(DIST, "quobble-%s-cp36-abi3-macosx_11_0_%s.whl" % (quobble_build.VERSION, machine))
        with zipfile.ZipFile(wheel) as archive:
            return bytearray(archive.read("quobble.abi3.so"))

    @staticmethod
    def command(module, kind):
        """The offset of the one load command of `kind` in `module`."""
        at, count = 32, struct.unpack_from("<I", module, 16)[0]
        found = []
        for _ in range(count):
            cmd, size = struct.unpack_from("<II", module, at)
            if cmd == kind:
                found.append(at)
            at += size
        return found[0] if len(found) == 1 else None

    def test_problems_and_tags(self):
        def minimum(version):
            def fault(module):
                struct.pack_into("<I", module, self.command(module, 0x32) + 12, version)  # LC_BUILD_VERSION
            fault.__name__ = "minimum_%x" % version
            return fault

        def powerpc(module):
            struct.pack_into("<I", module, 4, 0x01000012)

        def private_name_made_external(module):
            # The first private definition of the symbol table, made
            # external again (N_SECT | N_EXT); returns its name.
            symoff, nsyms, stroff = struct.unpack_from("<III", module, self.command(module, 0x2) + 8)  # LC_SYMTAB
            for index in range(nsyms):
                if module[symoff + 16 * index + 4] == 0x1E:  # N_PEXT | N_SECT
                    module[symoff + 16 * index + 4] = 0x0F
                    name = stroff + struct.unpack_from("<I", module, symoff + 16 * index)[0]
                    return bytes(module[name:module.index(b"\0", name)]).decode()

        def other_library(module):
            at = self.command(module, 0xC)  # LC_LOAD_DYLIB
            name = at + struct.unpack_from("<I", module, at + 8)[0]
            self.assertEqual(bytes(module[name:name + 27]), b"/usr/lib/libSystem.B.dylib\0")
            module[name + 19] = ord("C")

        def second_page_changed(module):
            module[16384 + 100] ^= 0xFF

        def unsigned(module):
            struct.pack_into("<I", module, self.command(module, 0x1D), 0x7FFF)  # LC_CODE_SIGNATURE

        cases = [
            ("x86_64", None, [], ["macosx_11_0_x86_64"]),
            ("arm64", None, [], ["macosx_11_0_arm64"]),
            # The tag says what the file says (zig signs no x86_64 image, so
            # any byte of it may change).
            ("x86_64", minimum(0x000C0000), [], ["macosx_12_0_x86_64"]),
            ("x86_64", minimum(0x000A0F00), [], ["macosx_10_15_x86_64"]),
            ("x86_64", minimum(0x000B0300), ["states macOS 11.3.0 as its minimum, which no platform tag names"], None),
            ("x86_64", powerpc, ["built for Mach-O CPU type 0x1000012, neither x86_64 nor arm64"], None),
            ("x86_64", private_name_made_external,
             ["its symbol table exports 2 names (%s), not _PyInit_quobble alone"], None),
            ("x86_64", other_library, ["loads /usr/lib/libSystem.C.dylib, not /usr/lib/libSystem.B.dylib alone"],
             None),
            ("arm64", second_page_changed, ["its code signature's hashes of pages 1 do not match the file"], None),
            ("arm64", unsigned, ["has no code signature, without which macOS maps no arm64 code"], None),
        ]
        for machine, fault, problems, tags in cases:
            with self.subTest(machine=machine, fault=fault and fault.__name__):
                module = self.module(machine)
                name = fault(module) if fault else None
                if name is not None:
                    problems = [problems[0] % ", ".join(sorted([name, "_PyInit_quobble"]))]
                assert_verdict(self, release_checks.macos_problems, release_checks.macos_release_tags,
                               bytes(module), problems, tags)

    def test_not_a_mach_o_file(self):
        self.assertEqual(release_checks.macos_problems(b"\x7fELF" + bytes(100)),
                         ["not a 64-bit little-endian Mach-O file (magic 0x464c457f)"])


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


class SettingsTest(unittest.TestCase):
    """A setting that the build cannot take stops each build hook before
    CMake runs, with one sentence that names the setting. The hooks run
    with no CMake on PATH, so that a setting let through ends in the
    sentence about CMake instead."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        saved = dict(os.environ)
        self.addCleanup(os.environ.update, saved)
        os.environ["PATH"] = os.path.join(self.folder, "no-tools")
        # Interpreter headers in miniature: CPython's, and PyPy 3.9's, which
        # ship pypy_decl.h and give their version in patchlevel.h.
        self.cpython_headers = os.path.join(self.folder, "cpython")
        self.pypy_headers = os.path.join(self.folder, "pypy3.9")
        headers = {
            self.cpython_headers: {"Python.h": ""},
            self.pypy_headers: {"Python.h": "", "pypy_decl.h": "",
                                "patchlevel.h": "#define PY_MAJOR_VERSION\t3\n#define PY_MINOR_VERSION\t9\n"},
        }
        for folder, files in headers.items():
            os.mkdir(folder)
            for name, text in files.items():
                with open(os.path.join(folder, name), "w") as header:
                    header.write(text)

    def assert_refused(self, settings, sentence):
        for hook in (quobble_build.build_wheel, quobble_build.build_editable):
            with self.subTest(settings=settings, hook=hook.__name__):
                with self.assertRaises(RuntimeError) as caught:
                    hook(os.path.join(self.folder, "wheels"), settings)
                self.assertEqual(str(caught.exception), sentence)

    def test_malformed_settings(self):
        cases = [
            ({"cmake-args": '-DX="unterminated'},
             "the cmake-args setting '-DX=\"unterminated' cannot be split as a POSIX shell would split it: "
             "no closing quotation"),
            ({"cmake-args": "-DX=a\\"},
             "the cmake-args setting '-DX=a\\\\' cannot be split as a POSIX shell would split it: "
             "no escaped character"),
            ({"extension-suffix": 5}, "the extension-suffix setting must be text, not 5 (int)"),
            ({"build-dir": b"out"}, "the build-dir setting must be text, not b'out' (bytes)"),
            ({"cmake-args": ["-DA=1", None]}, "the cmake-args setting must be text, not None (NoneType)"),
            ({"extension-suffix": ".so"},
             "the extension-suffix setting '.so' is neither CPython's stable ABI (.abi3.so, .abi3t.so) nor a PyPy's "
             "(.pypyXY-ppNN-<platform>.so)"),
        ]
        for settings, sentence in cases:
            self.assert_refused(settings, sentence)

    def test_a_setting_of_one_value_given_more_than_once(self):
        # pip passes a list for a key given more than once.
        cases = [
            ({"build-dir": ["a", "b"]}, "the build-dir setting is given more than once ('a', 'b'), "
                                        "but takes one value"),
            ({"extension-suffix": [".abi3.so", ".abi3.so"]},
             "the extension-suffix setting is given more than once ('.abi3.so', '.abi3.so'), "
             "but takes one value"),
        ]
        for settings, sentence in cases:
            self.assert_refused(settings, sentence)

    def test_cmake_args_given_more_than_once_accumulate(self):
        settings = quobble_build.build_settings({"cmake-args": ["-DA=1 -DB='2 3'", "-DC=4"]})
        self.assertEqual(settings.cmake_args, ["-DA=1", "-DB=2 3", "-DC=4"])
        # Each is split alone: a quotation does not run on into the next.
        self.assert_refused({"cmake-args": ["-DX='a", "b'"]},
                            "the cmake-args setting \"-DX='a\" cannot be split as a POSIX shell would split it: "
                            "no closing quotation")

    def test_extension_suffix_must_fit_the_headers(self):
        pypy39 = ".pypy39-pp73-x86_64-linux-gnu.so"
        own_headers = sysconfig.get_paths()["include"]
        cpython, pypy = self.cpython_headers, self.pypy_headers
        named = "-DQUOBBLE_PYTHON_INCLUDE_DIR="
        # (extension-suffix, cmake-args, the sentence; None where it fits)
        cases = [
            (pypy39, "", "the extension-suffix setting '.pypy39-pp73-x86_64-linux-gnu.so' names PyPy 3.9's ABI, "
                         "but the headers in %s are CPython's" % own_headers),
            (pypy39, named + cpython, "the extension-suffix setting '.pypy39-pp73-x86_64-linux-gnu.so' names "
                                      "PyPy 3.9's ABI, but the headers in %s are CPython's" % cpython),
            (".abi3.so", named + pypy, "the extension-suffix setting '.abi3.so' names CPython's stable ABI, "
                                       "but the headers in %s are PyPy 3.9's" % pypy),
            (".pypy310-pp73-x86_64-linux-gnu.so", named + pypy,
             "the extension-suffix setting '.pypy310-pp73-x86_64-linux-gnu.so' names PyPy 3.10's ABI, "
             "but the headers in %s are PyPy 3.9's" % pypy),
            # This is CPython, whose modules end in .abi3.so.
            (None, named + pypy, "the extension suffix of this interpreter, '.abi3.so', names CPython's stable "
                                 "ABI, but the headers in %s are PyPy 3.9's" % pypy),
            (".abi3.so", "", None),
            (".abi3.so", named + cpython, None),
            (pypy39, named + pypy, None),
            # CMake takes the last definition, in either spelling.
            (pypy39, "%s%s -D QUOBBLE_PYTHON_INCLUDE_DIR:PATH=%s" % (named, cpython, pypy), None),
            (".abi3.so", "-D QUOBBLE_PYTHON_INCLUDE_DIR=%s %s%s" % (pypy, named, cpython), None),
        ]
        self.assertEqual(sys.implementation.name, "cpython")
        for suffix, cmake_args, sentence in cases:
            settings = {"cmake-args": cmake_args}
            if suffix:
                settings["extension-suffix"] = suffix
            if sentence:
                self.assert_refused(settings, sentence)
            else:
                with self.subTest(settings=settings):
                    self.assertEqual(quobble_build.build_settings(settings).extension_suffix, suffix)


def load_backend_from(root):
    """The backend as it runs from a copy of it in the source tree `root`."""
    path = os.path.join(root, "build_backend", "quobble_build.py")
    os.makedirs(os.path.dirname(path))
    shutil.copyfile(os.path.join(binaries.REPO, "build_backend", "quobble_build.py"), path)
    module_spec = importlib.util.spec_from_file_location("quobble_build_copy", path)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


class UnbuildablePathTest(unittest.TestCase):
    """A source or build folder whose path CMake or make cannot take stops
    the build with one sentence that names the character and the path:
    in the backend before CMake runs, and in CMake's configure step before
    its compiler check. CMake and make take every other character (the
    install tests build in such paths)."""

    # The characters refused in any folder, with their names in the
    # sentence; in the source folder, some more.
    ANYWHERE = [(";", "the character ';'"), ('"', "the character '\"'"), ("#", "the character '#'"),
                ("\\", "the character '\\'"), ("\n", "a line break")]
    SOURCE_ONLY = [(":", "the character ':'"), ("|", "the character '|'"), ("[", "the character '['"),
                   ("]", "the character ']'"), ("\t", "a tab")]
    TAKEN = "$HOME ,'`&()!%*?{}<>=@^~+\u00e9"

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        # No CMake on PATH for the backend: a folder let through ends in the
        # sentence about CMake instead of a build.
        saved = self.environment = dict(os.environ)
        self.addCleanup(os.environ.update, saved)
        os.environ["PATH"] = os.path.join(self.folder, "no-tools")

    def test_backend_refuses_the_source_folder(self):
        for character, name in self.ANYWHERE + self.SOURCE_ONLY:
            with self.subTest(character=character):
                root = os.path.join(self.folder, "clone%sx" % character)
                backend = load_backend_from(root)
                with self.assertRaises(RuntimeError) as caught:
                    backend.build_settings({})
                self.assertEqual(str(caught.exception),
                                 "quobble cannot be built from the source folder %s, since CMake or make cannot "
                                 "handle %s in its path: move it to a path without one" % (root, name))
        root = os.path.join(self.folder, "clone" + self.TAKEN)
        build_dir = os.path.join(root, "build:|[]\t")
        self.assertEqual(load_backend_from(root).build_settings({"build-dir": build_dir}).build_dir, build_dir)

    def test_backend_refuses_the_build_folder(self):
        for character, name in self.ANYWHERE:
            with self.subTest(character=character):
                build_dir = os.path.join(self.folder, "build%sx" % character)
                with self.assertRaises(RuntimeError) as caught:
                    quobble_build.build_wheel(self.folder, {"build-dir": build_dir})
                self.assertEqual(str(caught.exception),
                                 "quobble cannot be built in the build folder %s, since CMake or make cannot "
                                 "handle %s in its path: choose a build folder without one" % (build_dir, name))
        build_dir = os.path.join(self.folder, "build" + self.TAKEN + ":|[]\t")
        self.assertEqual(quobble_build.build_settings({"build-dir": build_dir}).build_dir, build_dir)

    def configure(self, source, build):
        """CMake's configure step of CMakeLists.txt in `source`, which stops
        at the folders' check before it reads another file; its output with
        white space made single spaces, as CMake wraps its messages."""
        os.makedirs(source, exist_ok=True)
        shutil.copyfile(os.path.join(binaries.REPO, "CMakeLists.txt"), os.path.join(source, "CMakeLists.txt"))
        run = subprocess.run(["cmake", "-S", source, "-B", build], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             universal_newlines=True, env=self.environment)
        self.assertNotEqual(run.returncode, 0, run.stdout)
        return " ".join(run.stdout.split())

    def test_configure_refuses_the_source_and_build_folders(self):
        # A "\" never reaches CMake, which has made it a "/"; the
        # message's path would hold a line break or tab as they are.
        printable = [(c, name) for c, name in self.ANYWHERE + self.SOURCE_ONLY if c not in "\\\n\t"]
        for character, name in printable:
            with self.subTest(folder="source", character=character):
                source = os.path.join(self.folder, "clone%sx" % character)
                self.assertIn("quobble cannot be built from the source folder %s, since CMake or make cannot "
                              "handle %s in its path: move it to a path without one" % (source, name),
                              self.configure(source, os.path.join(self.folder, "build-of-" + str(ord(character)))))
        for character, name in [(c, name) for c, name in printable if (c, name) in self.ANYWHERE]:
            with self.subTest(folder="build", character=character):
                build = os.path.join(self.folder, "build%sx" % character)
                output = self.configure(os.path.join(self.folder, "clone"), build)
                self.assertIn("quobble cannot be built in the build folder %s, since CMake or make cannot "
                              "handle %s in its path: choose a build folder without one" % (build, name), output)
                self.assertNotIn("No C++ compiler", output)


if __name__ == "__main__":
    unittest.main()


class BuildRequiresTest(unittest.TestCase):
    """pip installs what get_requires_for_build_wheel and _editable name into
    the build environment: the `cmake` package exactly when no CMake on PATH
    is 3.20 or later, as CMakeLists.txt demands."""

    FAKE_CMAKE = "#!/bin/sh\nprintf '%s'\nexit %d\n"

    def path_with_cmake(self, version_output, status=0):
        """A folder for PATH that holds only a `cmake` script printing
        `version_output` and exiting with `status` (no script for None)."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        if version_output is not None:
            script = os.path.join(folder, "cmake")
            with open(script, "w") as out:
                out.write(self.FAKE_CMAKE % (version_output, status))
            os.chmod(script, 0o755)
        return folder

    def test_cmake_requested_exactly_without_a_new_enough_cmake(self):
        version = "cmake version %s\\n\\nCMake suite maintained and supported by Kitware (kitware.com/cmake).\\n"
        cases = [
            ("no cmake", None, 0, ["cmake"]),
            ("too old", version % "3.19.8", 0, ["cmake"]),
            ("too old, two parts", version % "3.2", 0, ["cmake"]),
            ("fails", "", 1, ["cmake"]),
            ("says no version", "usage: cmake\\n", 0, ["cmake"]),
            ("the minimum", version % "3.20.0", 0, []),
            ("a release candidate of the minimum", version % "3.20.0-rc1", 0, []),
            ("newer", version % "4.1.2", 0, []),
        ]
        saved = os.environ["PATH"]
        self.addCleanup(os.environ.__setitem__, "PATH", saved)
        for name, output, status, expected in cases:
            os.environ["PATH"] = self.path_with_cmake(output, status)
            for hook in (quobble_build.get_requires_for_build_wheel,
                         quobble_build.get_requires_for_build_editable):
                with self.subTest(case=name, hook=hook.__name__):
                    self.assertEqual(hook(), expected)
                    self.assertEqual(hook({}), expected)

    def test_this_machines_cmake_is_enough(self):
        folder = self.path_with_cmake(None)
        os.symlink(shutil.which("cmake"), os.path.join(folder, "cmake"))
        saved = os.environ["PATH"]
        self.addCleanup(os.environ.__setitem__, "PATH", saved)
        os.environ["PATH"] = folder
        self.assertEqual(quobble_build.get_requires_for_build_wheel(), [])
        self.assertEqual(quobble_build.get_requires_for_build_editable(), [])


class MusllinuxFixtureTest(unittest.TestCase):
    """The musllinux_1_2 check of the wheel command on shared objects built
    here with g++: against a stand-in C library of a given name, and against
    glibc."""

    def build(self, libc_name):
        """fixture.so, whose one need is a stand-in C library named
        `libc_name` (or glibc's, for None); returns its path."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        if libc_name is None:
            return build_library(folder, "fixture.so", "#include <unistd.h>\n"
                                 "int PyInit_quobble(void) { return (int)getpid(); }\n")
        stand_in = os.path.join(folder, "stand-in")
        os.mkdir(stand_in)
        libc = build_library(stand_in, libc_name, "int musl_function(void) { return 0; }\n",
                             "-nostdlib", "-Wl,-soname," + libc_name)
        return build_library(folder, "fixture.so", "int musl_function(void);\n"
                             "int PyInit_quobble(void) { return musl_function(); }\n",
                             "-nostdlib", "-x", "none", "-Wl,--no-as-needed", libc)

    def test_problems_and_tags(self):
        cases = [
            ("libc.musl-x86_64.so.1", [], ["musllinux_1_2_x86_64"]),
            ("libc.musl-aarch64.so.1",
             ["needs libc.musl-aarch64.so.1, which is not musl's C library as musllinux names it"], None),
            ("libc.so", ["needs libc.so, which is not musl's C library as musllinux names it"], None),
            (None, ["needs libc.so.6, which is not musl's C library as musllinux names it",
                    "needs version GLIBC_2.2.5 of libc.so.6, which musl has none of"], None),
        ]
        for libc_name, problems, tags in cases:
            with self.subTest(libc=libc_name):
                with open(self.build(libc_name), "rb") as built:
                    module = built.read()
                assert_verdict(self, release_checks.musllinux_problems, release_checks.musllinux_release_tags,
                               module, problems, tags)

    def test_zig_name_of_the_c_library_is_renamed_to_the_musllinux_name(self):
        with open(self.build("libc.so"), "rb") as built:
            module = built.read()
        renamed = release_checks.musl_named_module(module)
        path = os.path.join(tempfile.mkdtemp(), "renamed.so")
        self.addCleanup(shutil.rmtree, os.path.dirname(path))
        with open(path, "wb") as out:
            out.write(renamed)
        self.assertEqual(binaries.elf_needed(path), ["libc.musl-x86_64.so.1"])
        self.assertEqual(binaries.elf_symbols(path)[0], {"PyInit_quobble"})
        self.assertEqual(release_checks.musllinux_release_tags(renamed), ["musllinux_1_2_x86_64"])
        # A glibc module is left as it is, and still refused.
        with open(self.build(None), "rb") as built:
            glibc_module = built.read()
        self.assertEqual(release_checks.musl_named_module(glibc_module), glibc_module)
