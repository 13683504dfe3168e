"""The wheel command's release checks (build_backend/quobble_build/release_checks.py) give a
Linux wheel the manylinux tags from what their own ELF reader finds in the
built module. Here binutils read the same files, and both must agree:
on the manylinux modules of QUOBBLE_DIST_DIR (x86_64 and aarch64), on the
module that this machine's compiler built (QUOBBLE_BUILD_MODULE), and on
small fixtures."""

import ctypes
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

import binaries
from binaries import build_library

sys.path.insert(0, os.path.join(binaries.REPO, "build_backend"))
from quobble_build import metadata, release_checks, shipped  # noqa: E402

DIST = os.environ.get("QUOBBLE_DIST_DIR", os.path.join(binaries.REPO, "dist"))
BUILD_MODULE = os.environ.get("QUOBBLE_BUILD_MODULE", os.path.join(binaries.REPO, "build", "quobble.abi3.so"))
C_LIBRARIES = release_checks.C_LIBRARIES
# Each machine's ELF number and glibc's loader there.
# e_machine and glibc's loader of each machine that a manylinux wheel serves.
MACHINES = {"x86_64": (62, "ld-linux-x86-64.so.2"), "aarch64": (183, "ld-linux-aarch64.so.1"),
            "i686": (3, "ld-linux.so.2"), "armv7l": (40, "ld-linux-armhf.so.3"), "ppc64le": (21, "ld64.so.2"),
            "s390x": (22, "ld64.so.1")}
# Debian's cross g++ for IBM Z, which builds a big-endian module against
# Debian 12's glibc (no manylinux wheel: its needs are newer than 2.17).
S390X_CXX = "s390x-linux-gnu-g++"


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
        # Every word size and byte order: 64-bit and 32-bit little-endian
        # files from the wheels, and a big-endian one, which the s390x
        # cross compiler makes of a module that needs glibc and libstdc++.
        for machine in ("x86_64", "aarch64", "i686", "armv7l", "ppc64le"):
            wheel = os.path.join(DIST, "quobble-%s-cp36-abi3-manylinux_2_17_%s.manylinux2014_%s.whl"
                                 % (metadata.VERSION, machine, machine))
            with zipfile.ZipFile(wheel) as archive:
                archive.extract("quobble.abi3.so", os.path.join(cls.folder, machine))
            cls.modules.append((os.path.join(cls.folder, machine, "quobble.abi3.so"), machine))
        cls.modules.append((BUILD_MODULE, "x86_64"))
        if shutil.which(S390X_CXX):
            source = os.path.join(cls.folder, "big_endian.cpp")
            with open(source, "w") as out:
                out.write('#include <string>\n#include <sys/random.h>\nextern "C" int PyInit_quobble() {\n'
                          '  char byte; return int(std::to_string(getrandom(&byte, 1, 0)).size()); }\n')
            big_endian = os.path.join(cls.folder, "big_endian.so")
            subprocess.run([S390X_CXX, "-shared", "-fPIC", "-O2", "-o", big_endian, source], check=True)
            cls.modules.append((big_endian, "s390x"))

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

    def test_armv7l_is_the_hard_float_eabi_5(self):
        # The flags as readelf names them: Version5 EABI, hard-float ABI;
        # soft-float; an older EABI.
        path = dict((machine, path) for path, machine in self.modules)["armv7l"]
        self.assertIn("Version5 EABI, hard-float ABI", subprocess.check_output(["readelf", "-h", path],
                                                                              universal_newlines=True))
        module = self.read(path)
        cases = [(0x05000400, ["manylinux_2_17_armv7l", "manylinux2014_armv7l"]), (0x05000200, None),
                 (0x04000400, None)]
        for flags, tags in cases:
            with self.subTest(flags=hex(flags)):
                patched = module[:36] + struct.pack("<I", flags) + module[40:]
                if tags:
                    self.assertEqual(release_checks.manylinux_release_tags(patched), tags)
                else:
                    self.assertEqual(release_checks.manylinux_problems(patched),
                                     ["built for 32-bit ARM with ELF flags %#x, not the hard-float EABI 5 of armv7l"
                                      % flags])
                    self.assertIn("not the hard-float EABI 5", " ".join(release_checks.musllinux_problems(patched)))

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
        expected = [True] * 5 + [False] + ([False] if shutil.which(S390X_CXX) else [])
        self.assertEqual(outcomes, expected)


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
        # EM_PPC64 is ppc64le in a little-endian file; EM_S390 is s390x in a
        # big-endian one only, and this file is little-endian.
        others = "none of x86_64, aarch64, i686, armv7l, ppc64le, s390x"
        cases = [
            (62, ["manylinux_2_17_x86_64", "manylinux2014_x86_64"]),
            (183, ["manylinux_2_17_aarch64", "manylinux2014_aarch64"]),
            (21, ["manylinux_2_17_ppc64le", "manylinux2014_ppc64le"]),
            (243, "built for ELF machine 243 (64-bit, little-endian), " + others),
            (22, "built for ELF machine 22 (64-bit, little-endian), " + others),
        ]
        for machine, tags in cases:
            with self.subTest(machine=machine):
                patched = module[:18] + struct.pack("<H", machine) + module[20:]
                if isinstance(tags, list):
                    self.assertEqual(release_checks.manylinux_release_tags(patched), tags)
                else:
                    with self.assertRaisesRegex(ValueError, re.escape(tags)):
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
    wheels: as packed, and each with one fault put into its bytes. Without
    the wheels, the modules of the zig builds that QUOBBLE_MACOS_MODULES
    names (x86_64, then arm64; tests/CMakeLists.txt) stand in."""

    def module(self, machine):
        wheel = os.path.join(DIST, "quobble-%s-cp36-abi3-macosx_11_0_%s.whl" % (metadata.VERSION, machine))
        if os.path.exists(wheel) or not os.environ.get("QUOBBLE_MACOS_MODULES"):
            with zipfile.ZipFile(wheel) as archive:
                return bytearray(archive.read("quobble.abi3.so"))
        if machine == "universal2":
            return bytearray(shipped.universal2_module([bytes(self.module(one)) for one in ("x86_64", "arm64")]))
        built = dict(zip(("x86_64", "arm64"), os.environ["QUOBBLE_MACOS_MODULES"].split(":")))
        with open(built[machine], "rb") as module:
            return bytearray(module.read())

    @staticmethod
    def image(module, index):
        """(offset, size) of image `index` of the universal file `module`."""
        return struct.unpack_from(">II", module, 8 + 20 * index + 8)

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

        def fifth_page_changed(module):
            module[4 * 4096 + 100] ^= 0xFF

        def unsigned(module):
            struct.pack_into("<I", module, self.command(module, 0x1D), 0x7FFF)  # LC_CODE_SIGNATURE

        def twice(kind):
            # A second copy of the command of `kind`, over a run of commands
            # as long that the check does not read: LC_UUID (0x1b),
            # LC_FUNCTION_STARTS (0x26), LC_DATA_IN_CODE (0x29).
            def fault(module):
                at = self.command(module, kind)
                size = struct.unpack_from("<I", module, at + 4)[0]
                commands, offset = [], 32
                for _ in range(struct.unpack_from("<I", module, 16)[0]):
                    commands.append((offset,) + struct.unpack_from("<II", module, offset))
                    offset += commands[-1][2]
                for first in range(len(commands)):
                    run = 0
                    for last in range(first, len(commands)):
                        if commands[last][1] not in (0x1B, 0x26, 0x29):
                            break
                        run += commands[last][2]
                        if run == size:
                            start = commands[first][0]
                            module[start:start + size] = module[at:at + size]
                            struct.pack_into("<I", module, 16, len(commands) - (last - first))
                            return
                self.fail("no commands of %d bytes to replace" % size)
            fault.__name__ = "command_%x_twice" % kind
            return fault

        def in_image(index, fault):
            # `fault` done to image `index` of a universal file.
            def universal_fault(module):
                offset, size = self.image(module, index)
                image = module[offset:offset + size]
                fault(image)
                module[offset:offset + size] = image
            universal_fault.__name__ = "%s_in_image_%d" % (fault.__name__, index)
            return universal_fault

        def both_images_arm64(module):
            struct.pack_into(">I", module, 8, 0x0100000C)

        def table_past_the_file(module):
            struct.pack_into(">I", module, 4, 100000)

        cases = [
            ("x86_64", None, [], ["macosx_11_0_x86_64"]),
            # A universal file: each image checked as its machine's module,
            # the tag universal2.
            ("universal2", None, [], ["macosx_11_0_universal2"]),
            ("universal2", in_image(1, fifth_page_changed),
             ["its arm64 image: its code signature's hashes of pages 4 do not match the file"], None),
            ("universal2", in_image(0, other_library),
             ["its x86_64 image: loads /usr/lib/libSystem.C.dylib, not /usr/lib/libSystem.B.dylib alone"], None),
            ("universal2", in_image(0, minimum(0x000C0000)),
             ["its images state different minimum macOS versions (11.0.0, 12.0.0)"], None),
            ("universal2", both_images_arm64,
             ["its universal file holds images for arm64, arm64, not one for each of x86_64 and arm64"], None),
            ("universal2", table_past_the_file,
             ["the universal file's table of 100000 images runs past the file"], None),
            ("arm64", None, [], ["macosx_11_0_arm64"]),
            # The tag says what the file says (no x86_64 image is signed, so
            # any byte of it may change).
            ("x86_64", minimum(0x000C0000), [], ["macosx_12_0_x86_64"]),
            ("x86_64", minimum(0x000A0F00), [], ["macosx_10_15_x86_64"]),
            ("x86_64", minimum(0x000B0300), ["states macOS 11.3.0 as its minimum, which no platform tag names"], None),
            ("x86_64", powerpc, ["built for Mach-O CPU type 0x1000012, neither x86_64 nor arm64"], None),
            ("x86_64", private_name_made_external,
             ["its symbol table exports 2 names (%s), not _PyInit_quobble alone"], None),
            ("x86_64", other_library, ["loads /usr/lib/libSystem.C.dylib, not /usr/lib/libSystem.B.dylib alone"],
             None),
            ("arm64", fifth_page_changed, ["its code signature's hashes of pages 4 do not match the file"], None),
            ("arm64", unsigned, ["has no code signature, without which macOS maps no arm64 code"], None),
            # The loader takes one of each; which, the check cannot tell.
            ("x86_64", twice(0x32), ["has 2 LC_BUILD_VERSION load commands, where a Mach-O file has one at most"],
             None),
            ("x86_64", twice(0x2), ["has 2 LC_SYMTAB load commands, where a Mach-O file has one at most"], None),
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


class MusllinuxFixtureTest(unittest.TestCase):
    """The musllinux_1_2 check of the wheel command on shared objects built
    here with g++: against a stand-in C library of a given name, and against
    glibc."""

    def build(self, libc_name, version=None):
        """fixture.so, whose one need is a stand-in C library named
        `libc_name` (or glibc's, for None), whose function is defined at
        `version` where one is given; returns its path."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        if libc_name is None:
            return build_library(folder, "fixture.so", "#include <unistd.h>\n"
                                 "int PyInit_quobble(void) { return (int)getpid(); }\n")
        stand_in = os.path.join(folder, "stand-in")
        os.mkdir(stand_in)
        flags = []
        if version:
            with open(os.path.join(stand_in, "versions.map"), "w") as versions:
                versions.write("%s { global: musl_function; local: *; };\n" % version)
            flags.append("-Wl,--version-script=" + os.path.join(stand_in, "versions.map"))
        libc = build_library(stand_in, libc_name, "int musl_function(void) { return 0; }\n",
                             "-nostdlib", "-Wl,-soname," + libc_name, *flags)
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

    def test_version_needs_weak_or_not(self):
        # musl has no symbol versions, so a version need is never met, and
        # a weak one (VER_FLG_WEAK, which the glibc check lets through)
        # still says that the module was linked against glibc's headers.
        for weak in (False, True):
            with self.subTest(weak=weak):
                path = self.build("libc.musl-x86_64.so.1", "MUSL_1.2")
                if weak:
                    mark_version_needs_weak(path)
                self.assertEqual(binaries.elf_version_needs(path), [("libc.musl-x86_64.so.1", "MUSL_1.2", weak)])
                with open(path, "rb") as built:
                    module = built.read()
                assert_verdict(self, release_checks.musllinux_problems, release_checks.musllinux_release_tags,
                               module, ["needs version MUSL_1.2 of libc.musl-x86_64.so.1, which musl has none of"],
                               None)

    def test_zig_name_of_the_c_library_is_renamed_to_the_musllinux_name(self):
        with open(self.build("libc.so"), "rb") as built:
            module = built.read()
        renamed = shipped.musl_named_module(module)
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
        self.assertEqual(shipped.musl_named_module(glibc_module), glibc_module)


if __name__ == "__main__":
    unittest.main()
