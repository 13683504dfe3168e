"""The shipped targets: one row for each wheel that quobble ships, the one
table that the backend (the `target` setting), the wheel command
(scripts/build-wheels), the release checks and the tests read.

A row says how its module is compiled (a CMake toolchain file, with zig's
target where zig compiles), which ABI it is built for and against which
headers, what is done to the linked file before it is packed (the
finishing step), which release check gives its platform tags, and where
its module runs here. A universal2 row builds no module of its own: it
joins the modules of the rows it names.

  pip wheel . --config-settings target=musllinux_x86_64

builds that row's wheel exactly as the wheel command does.
"""

import collections
import os
import shutil
import subprocess
import tempfile

from . import metadata, release_checks, target, wheel

# name: the `target` setting's value, and the row's build folder.
# toolchain: the CMake toolchain file, from the source folder.
# zig_target: zig's target (QUOBBLE_ZIG_TARGET), or "".
# abi: abi3, abi3t or pypy; a PyPy row is built once for each PyPy, named
#   with that PyPy's extension suffix (the extension-suffix setting).
# headers: whose headers the wheel command builds it against: cpython (the
#   oldest CPython's), cpython3.15 or pypy.
# finish: the step from the linked file to the packed one: "" (none),
#   musl (name musl's C library as musllinux wheels do), windows (strip),
#   universal2 (join the modules of `joins`).
# check: the release check that gives the platform tags.
# runs: where its module runs here, for README and the tests.
Row = collections.namedtuple("Row", "name toolchain zig_target abi headers finish check runs joins")

ZIG = "cmake/zig/toolchain.cmake"
MINGW_X86_64 = "cmake/mingw-w64-x86_64.cmake"
MINGW_I686 = "cmake/mingw-w64-i686.cmake"

ROWS = (
    Row("manylinux_x86_64", ZIG, "x86_64-linux-gnu.2.17", "abi3", "cpython", "", "manylinux",
        "natively: every CPython from 3.6 here and in the sid root", ()),
    Row("manylinux_aarch64", ZIG, "aarch64-linux-gnu.2.17", "abi3", "cpython", "", "manylinux",
        "under qemu in the arm64 root (Debian's CPython 3.11)", ()),
    Row("manylinux_x86_64-abi3t", ZIG, "x86_64-linux-gnu.2.17", "abi3t", "cpython3.15", "", "manylinux",
        "in the sid root (CPython 3.15)", ()),
    Row("manylinux_aarch64-abi3t", ZIG, "aarch64-linux-gnu.2.17", "abi3t", "cpython3.15", "", "manylinux",
        "nowhere: checked from its bytes", ()),
    Row("manylinux_x86_64-pypy", ZIG, "x86_64-linux-gnu.2.17", "pypy", "pypy", "", "manylinux",
        "natively (PyPy 3.9) and in the sid root (PyPy 3.11)", ()),
    Row("manylinux_i686", ZIG, "x86-linux-gnu.2.17", "abi3", "cpython", "", "manylinux",
        "in an i386 root by hand (scripts/debian-root i386)", ()),
    Row("manylinux_armv7l", ZIG, "arm-linux-gnueabihf.2.17", "abi3", "cpython", "", "manylinux",
        "under qemu in an armhf root by hand (scripts/debian-root armhf)", ()),
    Row("manylinux_ppc64le", ZIG, "powerpc64le-linux-gnu.2.17", "abi3", "cpython", "", "manylinux",
        "under qemu in a ppc64el root by hand (scripts/debian-root ppc64el)", ()),
    Row("musllinux_x86_64", ZIG, "x86_64-linux-musl", "abi3", "cpython", "musl", "musllinux",
        "its unit tests natively; the module in an Alpine root by hand", ()),
    Row("musllinux_aarch64", ZIG, "aarch64-linux-musl", "abi3", "cpython", "musl", "musllinux",
        "its unit tests under qemu; the module nowhere", ()),
    Row("musllinux_i686", ZIG, "x86-linux-musl", "abi3", "cpython", "musl", "musllinux",
        "nowhere: checked from its bytes", ()),
    Row("musllinux_armv7l", ZIG, "arm-linux-musleabihf", "abi3", "cpython", "musl", "musllinux",
        "nowhere: checked from its bytes", ()),
    Row("macosx_x86_64", ZIG, "x86_64-macos.11.0", "abi3", "cpython", "", "macos",
        "nowhere: checked from its bytes", ()),
    Row("macosx_arm64", ZIG, "aarch64-macos.11.0", "abi3", "cpython", "", "macos",
        "nowhere: checked from its bytes", ()),
    Row("macosx_universal2", "", "", "abi3", "cpython", "universal2", "macos",
        "nowhere: checked from its bytes", ("macosx_x86_64", "macosx_arm64")),
    Row("win_amd64", MINGW_X86_64, "", "abi3", "cpython", "windows", "windows",
        "under wine: its unit tests and the console driver", ()),
    Row("win32", MINGW_I686, "", "abi3", "cpython", "windows", "windows",
        "nowhere: checked from its bytes (no 32-bit wine here)", ()),
)
BY_NAME = collections.OrderedDict((row.name, row) for row in ROWS)

CHECKS = {
    "manylinux": release_checks.manylinux_release_tags,
    "musllinux": release_checks.musllinux_release_tags,
    "macos": release_checks.macos_release_tags,
    "windows": release_checks.windows_release_tags,
}
ABI_SUFFIXES = {"abi3": target.STABLE_ABI_SUFFIX, "abi3t": target.ABI3T_SUFFIX}


def row_named(name):
    """The row of the `target` setting's `name`; RuntimeError, naming every
    row, for another."""
    row = BY_NAME.get(name)
    if row is None:
        raise RuntimeError("the target setting %r names no shipped target; they are %s"
                           % (name, ", ".join(BY_NAME)))
    return row


def module_file_name(row, extension_suffix):
    """The module's file name in the build folder and the wheel: Windows
    loads quobble.pyd, the others quobble<extension suffix>."""
    if row.finish == "windows":
        return metadata.NAME + ".pyd"
    return metadata.NAME + extension_suffix


def build_folder(row, extension_suffix):
    """The row's folder in the build-dir setting's: its name, with the
    PyPy's ABI for a PyPy row (manylinux_x86_64-pypy39_pp73)."""
    if row.abi != "pypy":
        return row.name
    return row.name + target.interpreter_tags(extension_suffix).split("-")[1][len("pypy"):]


def cmake_args(row):
    """The CMake arguments that build the row's module: its toolchain, zig's
    target, and for ELF files no debug information (the symbol table stays:
    backtraces take function names from it). The macOS link writes none
    (cmake/zig/ld64), and the Windows module is stripped when packed."""
    arguments = ["-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(metadata.ROOT, row.toolchain)]
    if row.zig_target:
        arguments.append("-DQUOBBLE_ZIG_TARGET=" + row.zig_target)
    if row.check in ("manylinux", "musllinux"):
        arguments.append("-DCMAKE_MODULE_LINKER_FLAGS=-Wl,--strip-debug")
    return arguments


# ---------------------------------------------------------------- finishing

# zig names musl's C library `libc.so`, as its linker stub is called.
ZIG_MUSL_LIBRARY = "libc.so"
PATCHELF = "patchelf"
LIPO = "llvm-lipo-16"
WINDOWS_STRIP = "x86_64-w64-mingw32-strip"


def _through_file(module, name, command):
    """`module` (bytes) after `command(path)` rewrote it in a file of its own."""
    folder = tempfile.mkdtemp(prefix="quobble-finish-")
    try:
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(module)
        command(path)
        with open(path, "rb") as result:
            return result.read()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _tool(name, package):
    found = shutil.which(name)
    if found is None:
        raise RuntimeError("packing the module needs %s (on Debian: apt-get install %s)" % (name, package))
    return found


def musl_named_module(module):
    """`module` (bytes) with its need of zig's `libc.so` renamed to the C
    library's name on the machine its ELF header names (libc.musl-x86_64.so.1,
    say), by patchelf; unchanged when it has no such need. musl's loader
    takes any libc.* need for itself; the musllinux checkers know only this
    name."""
    _, needed, _ = release_checks.elf_dependencies(module)
    machine = release_checks.linux_machine(module)
    if ZIG_MUSL_LIBRARY not in needed or machine is None:
        return module
    patchelf = _tool(PATCHELF, "patchelf")
    library = machine.musl_library
    return _through_file(module, "module.so", lambda path: subprocess.check_call(
        [patchelf, "--replace-needed", ZIG_MUSL_LIBRARY, library, path]))


def universal2_module(modules):
    """The universal file of the Mach-O `modules` (bytes, one per machine),
    joined by llvm-lipo-16."""
    lipo = _tool(LIPO, "llvm-16")
    folder = tempfile.mkdtemp(prefix="quobble-lipo-")
    try:
        paths = []
        for index, module in enumerate(modules):
            paths.append(os.path.join(folder, "module%d.so" % index))
            with open(paths[-1], "wb") as out:
                out.write(module)
        joined = os.path.join(folder, "universal.so")
        subprocess.check_call([lipo, "-create", "-output", joined] + paths)
        with open(joined, "rb") as result:
            return result.read()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def stripped_windows_image(module):
    """The Windows executable or DLL `module` (bytes) without its DWARF
    debug information and its symbol table, most of the file. Windows'
    DbgHelp reads neither: a failure report there shows the module's own
    frames as module and offset, stripped or not. The loaded sections stay
    as they are, at the same addresses, so such an offset names the same
    code in the unstripped file; the link time stamp is kept too."""
    strip = _tool(WINDOWS_STRIP, "binutils-mingw-w64-x86-64")
    header = int.from_bytes(module[0x3C:0x40], "little")
    link_time = int.from_bytes(module[header + 8:header + 12], "little")
    # strip stamps the file it writes with SOURCE_DATE_EPOCH, or else with
    # the time of the strip.
    environment = dict(os.environ, SOURCE_DATE_EPOCH=str(link_time))
    return _through_file(module, "quobble.pyd", lambda path: subprocess.check_call(
        [strip, "--strip-all", path], env=environment))


# universal2: the build joins its rows' finished modules (universal2_module).
FINISHES = {"": lambda module: module, "musl": musl_named_module, "windows": stripped_windows_image,
            "universal2": lambda module: module}


def finished_module(row, module):
    """The file that the row's wheel packs, from the linked one."""
    return FINISHES[row.finish](module)


def row_machine(row):
    """The machine that the row's name ends its platform tags with: x86_64
    of manylinux_x86_64-abi3t, amd64 of win_amd64, win32 of win32."""
    platform = row.name.split("-")[0]
    return platform.split("_", 1)[1] if "_" in platform else platform


def _check_machine(row, tags):
    """ValueError unless the release check's `tags` name the row's machine:
    a toolchain that builds for another would make another row's wheel."""
    machine = row_machine(row)
    if not all(tag == machine or tag.endswith("_" + machine) for tag in tags):
        raise ValueError("the module is tagged %s by its file, not for %s" % (".".join(tags), machine))


def pack(wheel_directory, row, module, module_name, extension_suffix):
    """Finishes the row's linked `module` (bytes), checks it, and writes
    its wheel, tagged as the check says; returns the wheel's file name.
    RuntimeError, with every reason, and no wheel when the check fails."""
    try:
        if row.finish == "windows":
            # strip rewrites whatever it is given: first, what it is.
            _check_machine(row, CHECKS[row.check](module))
        module = finished_module(row, module)
        tags = CHECKS[row.check](module)
        _check_machine(row, tags)
    except ValueError as error:
        raise RuntimeError("quobble built for %s fails its release check: %s" % (row.name, error)) from None
    return wheel.write_wheel(wheel_directory, tags, module_name, module, target.interpreter_tags(extension_suffix))
