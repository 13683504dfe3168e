"""The distributions that scripts/build-wheels made (in QUOBBLE_DIST_DIR):
their names and tags, metadata, RECORD, licence and stubs, the sdist's files,
the manylinux2014 promise of the Linux module, read from the ELF file with
binutils (the check that auditwheel makes elsewhere), and the macOS modules
read from the Mach-O file as test_macos_module.py reads the zig builds."""

import base64
import collections
import email.parser
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

import binaries
import test_macos_module

sys.path.insert(0, os.path.join(binaries.REPO, "build_backend"))
from quobble_build import metadata, sdist  # noqa: E402

DIST = os.environ.get("QUOBBLE_DIST_DIR", os.path.join(binaries.REPO, "dist"))
WINDOWS_MODULE = os.environ.get("QUOBBLE_WINDOWS_MODULE", "")
VERSION = metadata.VERSION
DIST_INFO = "quobble-%s.dist-info" % VERSION
# Each Linux machine of the wheels: readelf's name for it, the ELF class,
# the largest memory page of its Linux kernels (RHEL's aarch64 and ppc64le
# kernels use 64 KiB pages, and a segment aligned to less cannot be mapped
# there), glibc's loader, and, where a musllinux wheel ships, musl's C
# library and loader.
LinuxMachine = collections.namedtuple("LinuxMachine",
                                      "elf_machine elf_class largest_page glibc_loader musl_library musl_loader")
LINUX_MACHINES = {
    "x86_64": LinuxMachine("Advanced Micro Devices X86-64", "ELF64", 4 << 10, "ld-linux-x86-64.so.2",
                           "libc.musl-x86_64.so.1", "ld-musl-x86_64.so.1"),
    "aarch64": LinuxMachine("AArch64", "ELF64", 64 << 10, "ld-linux-aarch64.so.1", "libc.musl-aarch64.so.1",
                            "ld-musl-aarch64.so.1"),
    "i686": LinuxMachine("Intel 80386", "ELF32", 4 << 10, "ld-linux.so.2", "libc.musl-x86.so.1", "ld-musl-i386.so.1"),
    # 32-bit ARM kernels have 4 KiB pages only.
    "armv7l": LinuxMachine("ARM", "ELF32", 4 << 10, "ld-linux-armhf.so.3", "libc.musl-armv7.so.1",
                           "ld-musl-armhf.so.1"),
    "ppc64le": LinuxMachine("PowerPC64", "ELF64", 64 << 10, "ld64.so.2", None, None),
}
MANYLINUX_WHEELS = {machine: "quobble-%s-cp36-abi3-manylinux_2_17_%s.manylinux2014_%s.whl" % (VERSION, machine, machine)
                    for machine in LINUX_MACHINES}
LINUX_WHEEL = MANYLINUX_WHEELS["x86_64"]
WINDOWS_WHEELS = {machine: "quobble-%s-cp36-abi3-%s.whl" % (VERSION, machine) for machine in ("win_amd64", "win32")}
MUSL_WHEELS = {machine: "quobble-%s-cp36-abi3-musllinux_1_2_%s.whl" % (VERSION, machine)
               for machine, facts in LINUX_MACHINES.items() if facts.musl_library}
MACOS_WHEELS = {
    "x86_64": "quobble-%s-cp36-abi3-macosx_11_0_x86_64.whl" % VERSION,
    "arm64": "quobble-%s-cp36-abi3-macosx_11_0_arm64.whl" % VERSION,
    "universal2": "quobble-%s-cp36-abi3-macosx_11_0_universal2.whl" % VERSION,
}
SDIST = "quobble-%s.tar.gz" % VERSION

# glibc's own libraries: all that a manylinux module may need, with the
# loader of its machine.
C_LIBRARIES = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1"}

REQUIRED_CLASSIFIERS = {
    "Programming Language :: C++",
    "Programming Language :: Python :: Implementation :: CPython",
    "Programming Language :: Python :: Implementation :: PyPy",
    "Programming Language :: Python :: 3 :: Only",
    "Operating System :: POSIX :: Linux",
    "Operating System :: Microsoft :: Windows",
    "Operating System :: MacOS",
    "License :: OSI Approved :: MIT License",
}


def repo_bytes(name):
    with open(os.path.join(binaries.REPO, name), "rb") as source:
        return source.read()


def expand_tags(compressed):
    """'cp36-abi3-a.b' -> ['cp36-abi3-a', 'cp36-abi3-b']"""
    interpreter, abi, platforms = compressed.split("-")
    return ["%s-%s-%s" % (i, a, p) for i in interpreter.split(".") for a in abi.split(".")
            for p in platforms.split(".")]


class WheelChecks:
    """Checks that hold for every wheel; the subclass sets `wheel_name` and
    `module_name`, and `wheel_dir` where the wheel is not in DIST."""

    wheel_dir = DIST

    def setUp(self):
        path = os.path.join(self.wheel_dir, self.wheel_name)
        self.assertTrue(os.path.isfile(path), "%s is missing from %s" % (self.wheel_name, self.wheel_dir))
        with zipfile.ZipFile(path) as wheel:
            self.files = {name: wheel.read(name) for name in wheel.namelist()}
            self.modes = {info.filename: info.external_attr >> 16 for info in wheel.infolist()}

    def test_files(self):
        self.assertEqual(sorted(self.files), sorted([
            self.module_name, "quobble.pyi", "quobble-stubs/__init__.pyi",
            DIST_INFO + "/METADATA", DIST_INFO + "/LICENSE", DIST_INFO + "/WHEEL", DIST_INFO + "/RECORD"]))
        self.assertEqual(self.modes[self.module_name] & 0o777, 0o755)

    def test_record_lists_every_file_with_its_hash_and_size(self):
        lines = self.files[DIST_INFO + "/RECORD"].decode("utf-8").splitlines()
        rows = [line.rsplit(",", 2) for line in lines]
        self.assertEqual(sorted(path for path, _, _ in rows), sorted(self.files))
        for path, digest, size in rows:
            with self.subTest(path=path):
                if path == DIST_INFO + "/RECORD":
                    self.assertEqual((digest, size), ("", ""))
                    continue
                content = self.files[path]
                expected = base64.urlsafe_b64encode(hashlib.sha256(content).digest()).rstrip(b"=")
                self.assertEqual(digest, "sha256=" + expected.decode("ascii"))
                self.assertEqual(int(size), len(content))

    def test_wheel_file_tags_match_the_file_name(self):
        fields = email.parser.Parser().parsestr(self.files[DIST_INFO + "/WHEEL"].decode("utf-8"))
        self.assertEqual(fields["Wheel-Version"], "1.0")
        self.assertEqual(fields["Root-Is-Purelib"], "false")
        name_tags = self.wheel_name[:-len(".whl")].split("-", 2)[2]
        self.assertEqual(fields.get_all("Tag"), expand_tags(name_tags))

    def test_metadata(self):
        text = self.files[DIST_INFO + "/METADATA"].decode("utf-8")
        fields = email.parser.Parser().parsestr(text)
        self.assertEqual(fields["Metadata-Version"], "2.1")
        self.assertEqual(fields["Name"], "quobble")
        self.assertEqual(fields["Version"], VERSION)
        self.assertTrue(fields["Summary"].strip())
        self.assertNotIn("\n", fields["Summary"])
        self.assertEqual(fields["License"], "MIT")
        self.assertEqual(fields["Requires-Python"], ">=3.6")
        self.assertEqual(fields["Description-Content-Type"], "text/markdown; charset=UTF-8")
        self.assertEqual(fields.get_payload(), repo_bytes("README.md").decode("utf-8"))
        classifiers = fields.get_all("Classifier")
        self.assertLessEqual(REQUIRED_CLASSIFIERS, set(classifiers))
        try:
            import trove_classifiers
        except ImportError:
            self.skipTest("trove_classifiers is not installed (python3-trove-classifiers)")
        self.assertEqual([c for c in classifiers if c not in trove_classifiers.classifiers], [])

    def test_licence_and_stubs(self):
        self.assertEqual(self.files[DIST_INFO + "/LICENSE"], repo_bytes("LICENSE"))
        self.assertIn(b"Copyright (c) the quobble developers", repo_bytes("LICENSE"))
        for stub in ("quobble.pyi", "quobble-stubs/__init__.pyi"):
            self.assertEqual(self.files[stub], repo_bytes("src/quobble.pyi"), stub)


class ExtractedModule(object):
    """The wheel's module (`module_name`) in a file of its own, `self.module`,
    for the tools that read files."""

    def setUp(self):
        super().setUp()
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        self.module = os.path.join(folder, self.module_name)
        with open(self.module, "wb") as out:
            out.write(self.files[self.module_name])


class LinuxWheelTest(ExtractedModule, WheelChecks, unittest.TestCase):
    """The manylinux2014 wheel of x86_64; the classes made below from
    LINUX_MACHINES hold every other machine's to the same promise."""
    wheel_name = LINUX_WHEEL
    module_name = "quobble.abi3.so"
    machine = "x86_64"

    def test_the_only_linux_wheels(self):
        self.assertEqual(sorted(os.path.basename(p) for p in glob.glob(os.path.join(DIST, "*-cp36-*manylinux*.whl"))),
                         sorted(MANYLINUX_WHEELS.values()))

    def test_elf_header_names_the_wheels_machine(self):
        header = subprocess.check_output(["readelf", "-h", self.module], universal_newlines=True)
        facts = LINUX_MACHINES[self.machine]
        self.assertRegex(header, r"Class:\s+%s" % facts.elf_class)
        self.assertRegex(header, r"Data:\s+2's complement, little endian")
        self.assertRegex(header, r"Machine:\s+%s\n" % re.escape(facts.elf_machine))

    def test_segments_load_on_kernels_with_the_largest_pages(self):
        alignments = binaries.elf_load_alignments(self.module)
        self.assertTrue(alignments)
        self.assertEqual([a for a in alignments if a < LINUX_MACHINES[self.machine].largest_page], [])

    def test_needs_glibc_2_17_at_most(self):
        required = binaries.elf_required_versions(self.module)
        self.assertTrue(required)
        too_new = sorted((library, version) for library, version in required
                         if not re.match(r"GLIBC_2\.(\d|1[0-7])(\.\d+)?$", version))
        self.assertEqual(too_new, [])

    def test_needs_the_c_library_only(self):
        needed = binaries.elf_needed(self.module)
        self.assertIn("libc.so.6", needed)
        self.assertEqual(sorted(set(needed) - C_LIBRARIES - {LINUX_MACHINES[self.machine].glibc_loader}), [])

    def test_every_unversioned_need_is_the_interpreters(self):
        # A C library symbol without a version would bind to whatever the
        # running glibc has, or to nothing on an older one.
        listed = binaries.read_stable_abi_list(os.path.join(binaries.REPO, "cmake", "stable_abi.txt"))
        unversioned = binaries.linux_python_imports(self.module)
        self.assertEqual(sorted(unversioned - set(listed)), [])

    def test_exports_only_the_entry_point(self):
        defined, _ = binaries.elf_symbols(self.module)
        self.assertEqual(defined, {"PyInit_quobble"})


for _machine in LINUX_MACHINES:
    if _machine != "x86_64":
        # The set of Linux wheels is LinuxWheelTest's own check.
        globals()["LinuxWheelTest_" + _machine] = type("LinuxWheelTest_" + _machine, (LinuxWheelTest,), {
            "wheel_name": MANYLINUX_WHEELS[_machine], "machine": _machine, "test_the_only_linux_wheels": None})


# The abi3t wheels, made where the wheel command had CPython 3.15 headers
# (QUOBBLE_ABI3T_WHEELS=1: the sid root's).
ABI3T_WHEELS = os.environ.get("QUOBBLE_ABI3T_WHEELS") == "1"


@unittest.skipUnless(ABI3T_WHEELS, "the wheel command had no CPython 3.15 headers (QUOBBLE_ABI3T_WHEELS)")
class Abi3tLinuxWheelTest(LinuxWheelTest):
    """The abi3t binary for CPython 3.15 and later, with and without the
    GIL: the same promises, its own entry point and tags."""
    wheel_name = "quobble-%s-cp315-abi3.abi3t-manylinux_2_17_x86_64.manylinux2014_x86_64.whl" % VERSION
    module_name = "quobble.abi3t.so"
    test_the_only_linux_wheels = None

    def test_every_unversioned_need_is_the_interpreters(self):
        listed = binaries.read_stable_abi_list(os.path.join(binaries.REPO, "cmake", "stable_abi3t.txt"))
        self.assertEqual(sorted(binaries.linux_python_imports(self.module) - set(listed)), [])

    def test_exports_only_the_entry_point(self):
        defined, _ = binaries.elf_symbols(self.module)
        self.assertEqual(defined, {"PyModExport_quobble"})

    def test_the_abi3t_wheels(self):
        self.assertEqual(sorted(os.path.basename(p) for p in glob.glob(os.path.join(DIST, "*-cp315-*.whl"))), [
            "quobble-%s-cp315-abi3.abi3t-manylinux_2_17_aarch64.manylinux2014_aarch64.whl" % VERSION,
            "quobble-%s-cp315-abi3.abi3t-manylinux_2_17_x86_64.manylinux2014_x86_64.whl" % VERSION])


class Abi3tAarch64WheelTest(Abi3tLinuxWheelTest):
    wheel_name = "quobble-%s-cp315-abi3.abi3t-manylinux_2_17_aarch64.manylinux2014_aarch64.whl" % VERSION
    machine = "aarch64"
    test_the_abi3t_wheels = None


class MusllinuxWheelTest(ExtractedModule, WheelChecks, unittest.TestCase):
    """The musllinux_1_2 wheel for x86_64: a module that needs musl's C
    library alone, by the name musllinux gives it, and no symbol version
    (musl has none; a versioned need is glibc's). The classes made below
    from LINUX_MACHINES hold the other machines' to the same."""
    module_name = "quobble.abi3.so"
    machine = "x86_64"
    wheel_name = MUSL_WHEELS[machine]

    # The ELF checks that hold for every Linux wheel.
    test_elf_header_names_the_wheels_machine = LinuxWheelTest.test_elf_header_names_the_wheels_machine
    test_segments_load_on_kernels_with_the_largest_pages = \
        LinuxWheelTest.test_segments_load_on_kernels_with_the_largest_pages
    test_exports_only_the_entry_point = LinuxWheelTest.test_exports_only_the_entry_point

    def test_the_musllinux_wheels(self):
        found = glob.glob(os.path.join(DIST, "*musllinux*.whl"))
        self.assertEqual(sorted(os.path.basename(path) for path in found),
                         sorted(MUSL_WHEELS.values()))

    def test_needs_musls_c_library_only(self):
        needed = binaries.elf_needed(self.module)
        facts = LINUX_MACHINES[self.machine]
        self.assertIn(facts.musl_library, needed)
        self.assertEqual(sorted(set(needed) - {facts.musl_library, facts.musl_loader}), [])

    def test_needs_no_symbol_version(self):
        self.assertEqual(binaries.elf_version_needs(self.module), [])
        _, undefined = binaries.elf_symbols(self.module)
        self.assertTrue(undefined)
        self.assertEqual(sorted(name for name, version in undefined.items() if version), [])


for _machine in MUSL_WHEELS:
    if _machine != "x86_64":
        globals()["MusllinuxWheelTest_" + _machine] = type("MusllinuxWheelTest_" + _machine, (MusllinuxWheelTest,), {
            "wheel_name": MUSL_WHEELS[_machine], "machine": _machine, "test_the_musllinux_wheels": None})


class MacosWheelTest(test_macos_module.MacosModuleChecks, WheelChecks, unittest.TestCase):
    """The macOS wheel for x86_64: one machine's module, tagged with the
    minimum macOS that its file states, with the checks of the zig-built
    modules: one export, libSystem alone, the signature."""
    module_name = "quobble.abi3.so"
    machine = "x86_64"
    wheel_name = MACOS_WHEELS[machine]

    def module_bytes(self):
        return self.files[self.module_name]

    def test_the_macos_wheels(self):
        found = glob.glob(os.path.join(DIST, "*macosx*.whl"))
        self.assertEqual(sorted(os.path.basename(path) for path in found), sorted(MACOS_WHEELS.values()))


class Arm64MacosWheelTest(MacosWheelTest):
    """The same for Apple's arm64 Macs."""
    machine = "arm64"
    wheel_name = MACOS_WHEELS[machine]
    test_the_macos_wheels = None


@unittest.skipUnless(shutil.which("llvm-lipo-16"), "no llvm-lipo-16 (Debian: llvm-16)")
class Universal2MacosWheelTest(WheelChecks, unittest.TestCase):
    """The universal2 wheel: one universal file of the two machines'
    modules, each image the very bytes of that machine's wheel, as LLVM's
    lipo takes them apart."""
    module_name = "quobble.abi3.so"
    wheel_name = MACOS_WHEELS["universal2"]

    def test_each_machine_image_is_its_own_wheels_module(self):
        folder = tempfile.mkdtemp(prefix="quobble-universal2-")
        self.addCleanup(shutil.rmtree, folder)
        joined = os.path.join(folder, "universal.so")
        with open(joined, "wb") as out:
            out.write(self.files[self.module_name])
        self.assertEqual(subprocess.check_output(["llvm-lipo-16", "-archs", joined], universal_newlines=True).split(),
                         ["x86_64", "arm64"])
        for machine in ("x86_64", "arm64"):
            thin = os.path.join(folder, machine + ".so")
            subprocess.check_call(["llvm-lipo-16", joined, "-thin", machine, "-output", thin])
            with open(thin, "rb") as image, zipfile.ZipFile(os.path.join(DIST, MACOS_WHEELS[machine])) as wheel:
                self.assertTrue(image.read() == wheel.read(self.module_name), machine)


# The extension suffixes of the PyPys that the wheel command built for
# (QUOBBLE_PYPY_SUFFIXES, ":"-separated), each with the same checks as the
# stable-ABI wheel.
PYPY_SUFFIXES = [suffix for suffix in os.environ.get("QUOBBLE_PYPY_SUFFIXES", "").split(":") if suffix]
# The wheel of each PyPy's module, by its suffix: Debian 12's PyPy 3.9 and
# the sid root's PyPy 3.11 (PyPy 8.0).
PYPY_WHEELS = {
    ".pypy39-pp73-x86_64-linux-gnu.so":
        "quobble-%s-pp39-pypy39_pp73-manylinux_2_17_x86_64.manylinux2014_x86_64.whl" % VERSION,
    ".pypy311-pp80-x86_64-linux-gnu.so":
        "quobble-%s-pp311-pypy311_pp80-manylinux_2_17_x86_64.manylinux2014_x86_64.whl" % VERSION,
}


class PyPyWheels(unittest.TestCase):
    def test_one_wheel_for_each_pypy(self):
        self.assertEqual([suffix for suffix in PYPY_SUFFIXES if suffix not in PYPY_WHEELS], [],
                         "no expected wheel written in PYPY_WHEELS")
        found = glob.glob(os.path.join(DIST, "quobble-*-pp*.whl"))
        self.assertEqual(sorted(os.path.basename(path) for path in found),
                         sorted(PYPY_WHEELS[suffix] for suffix in PYPY_SUFFIXES))


def _pypy_unversioned_needs(self):
    # PyPy's headers rename the C API: PyPyTuple_Size for PyTuple_Size, and
    # _PyPy_* for what its macros use. A few names keep their own.
    listed = binaries.read_stable_abi_list(os.path.join(binaries.REPO, "cmake", "stable_abi.txt"))
    unversioned = binaries.linux_python_imports(self.module)
    self.assertTrue(unversioned)
    self.assertEqual(sorted(name for name in unversioned
                            if not name.startswith(("PyPy", "_PyPy_")) and name not in listed), [])


for _suffix in PYPY_SUFFIXES:
    if _suffix not in PYPY_WHEELS:
        continue  # PyPyWheels fails
    _tags = "_".join(PYPY_WHEELS[_suffix].split("-")[2:4])
    globals()["PyPyWheelTest_" + _tags] = type(
        "PyPyWheelTest_" + _tags, (LinuxWheelTest,), {
            "wheel_name": PYPY_WHEELS[_suffix],
            "module_name": "quobble" + _suffix,
            # The stable-ABI wheel's own check; the set of PyPy wheels is
            # PyPyWheels' concern.
            "test_the_only_linux_wheel": None,
            "test_every_unversioned_need_is_the_interpreters": _pypy_unversioned_needs,
        })


def pe_link_time(path):
    return re.search(r"^Time/Date\s+(.+)$", subprocess.check_output(["objdump", "-p", path],
                                                                   universal_newlines=True), re.MULTILINE).group(1)


def check_stripped_windows_module(test, packed, built):
    """The Windows module in a wheel (`packed`) is the one built (`built`)
    without its debug information and symbol table: what the loader maps is
    byte for byte the same, at the same addresses, so that an offset in a
    failure report names the same code in both."""
    built_sections = binaries.pe_sections(built)
    packed_sections = binaries.pe_sections(packed)
    test.assertTrue([name for name in built_sections if name.startswith(".debug_")], "built without DWARF")
    test.assertEqual([name for name in packed_sections if name.startswith(".debug")], [])
    test.assertEqual(binaries.pe_file_flags(packed) & {"HAS_SYMS", "HAS_DEBUG", "HAS_LOCALS"}, set())
    loaded = {name: section for name, section in built_sections.items() if "ALLOC" in section[3]}
    test.assertIn(".text", loaded)
    test.assertEqual(packed_sections, loaded)
    test.assertEqual(binaries.pe_exports(packed), binaries.pe_exports(built))
    test.assertEqual(binaries.pe_imports(packed), binaries.pe_imports(built))
    test.assertEqual(pe_link_time(packed), pe_link_time(built))


@unittest.skipUnless(os.path.isfile(WINDOWS_MODULE), "no Windows module at %r" % WINDOWS_MODULE)
class WindowsWheelTest(WheelChecks, unittest.TestCase):
    """The win_amd64 wheel; the win32 one below is held to the same."""
    wheel_name = WINDOWS_WHEELS["win_amd64"]
    module_name = "quobble.pyd"
    # The module as built, in its row's folder beside win_amd64's, and
    # objdump's name for its file format.
    built = WINDOWS_MODULE
    file_format = "pei-x86-64"

    def test_holds_the_windows_module_as_built_less_its_debug_information(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        packed = os.path.join(folder, "quobble.pyd")
        with open(packed, "wb") as out:
            out.write(self.files["quobble.pyd"])
        check_stripped_windows_module(self, packed, self.built)
        self.assertEqual(binaries.pe_machine(packed), self.file_format)
        # DWARF is most of the built module (5.0 MB of 5.1 MB).
        self.assertLess(os.path.getsize(packed), os.path.getsize(self.built) / 5)


class Win32WheelTest(WindowsWheelTest):
    wheel_name = WINDOWS_WHEELS["win32"]
    built = os.path.join(os.path.dirname(os.path.dirname(WINDOWS_MODULE)), "win32", "quobble.pyd")
    file_format = "pei-i386"


class SdistTest(unittest.TestCase):

    def setUp(self):
        with tarfile.open(os.path.join(DIST, SDIST)) as archive:
            self.members = {member.name: member for member in archive.getmembers()}
            self.pkg_info = archive.extractfile("quobble-%s/PKG-INFO" % VERSION).read()
        self.prefix = "quobble-%s/" % VERSION

    def test_everything_under_one_folder(self):
        self.assertEqual([name for name in self.members if not name.startswith(self.prefix)], [])
        self.assertTrue(all(member.isfile() for member in self.members.values()))

    def test_holds_every_tracked_file_that_builds_or_tests_the_module(self):
        names = {name[len(self.prefix):] for name in self.members}
        tracked = subprocess.run(["git", "-C", binaries.REPO, "ls-files", "--"] + sdist.SDIST_ENTRIES,
                                 stdout=subprocess.PIPE, universal_newlines=True)
        if tracked.returncode != 0:
            self.skipTest("not a git checkout")
        self.assertEqual(sorted(set(tracked.stdout.split()) - names), [])
        for needed in ["pyproject.toml", "setup.py", "CMakeLists.txt", "LICENSE", "README.md",
                       "build_backend/quobble_build/hooks.py", "cmake/stable_abi.txt", "src/quobble.pyi"]:
            self.assertIn(needed, names)
        self.assertEqual([n for n in names if re.match(r"(build|dist|\.toolchain|\.git)(/|$)", n)], [])

    def test_pkg_info_is_the_wheels_metadata(self):
        for wheel_name in MANYLINUX_WHEELS.values():
            with zipfile.ZipFile(os.path.join(DIST, wheel_name)) as wheel:
                self.assertEqual(self.pkg_info, wheel.read(DIST_INFO + "/METADATA"), wheel_name)


if __name__ == "__main__":
    unittest.main()
