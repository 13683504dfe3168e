"""What a build is for: the ABI, which the module's file name ending says
and the wheel's interpreter tags name, and the platform, which the wheel's
platform tag names and CMake is told."""

import collections
import os
import platform
import re
import struct
import sys
import sysconfig

# One binary for every CPython from 3.6 on, through the stable ABI.
STABLE_ABI_SUFFIX = ".abi3.so"
INTERPRETER_TAGS = "cp36-abi3"
# The abi3t binary: CPython 3.15 and later, free-threaded or not. Its wheel
# carries both ABI tags, so that a CPython 3.15 with the GIL, which takes
# abi3 too, prefers it to the cp36-abi3 one.
ABI3T_SUFFIX = ".abi3t.so"
ABI3T_INTERPRETER_TAGS = "cp315-abi3.abi3t"


def default_extension_suffix():
    """The module's file name ending for the running interpreter: PyPy loads
    only modules built for its own ABI, CPython takes the stable ABI's."""
    if sys.implementation.name == "pypy":
        return sysconfig.get_config_var("EXT_SUFFIX")
    # A free-threaded CPython 3.15 or later gets the abi3t binary, the only
    # one it loads. One with the GIL gets the abi3 binary, which the wheel
    # command also ships for every CPython 3 and is tested under each of
    # them. A free-threaded 3.13 or 3.14 is refused at configure.
    if sysconfig.get_config_var("Py_GIL_DISABLED") and sys.version_info >= (3, 15):
        return ABI3T_SUFFIX
    return STABLE_ABI_SUFFIX


def interpreter_tags(extension_suffix):
    """The wheel's interpreter and ABI tags for a module file that ends in
    `extension_suffix`: cp36-abi3, or for PyPy's .pypy39-pp73-x86_64-linux-gnu.so,
    pp39-pypy39_pp73."""
    if extension_suffix == STABLE_ABI_SUFFIX:
        return INTERPRETER_TAGS
    if extension_suffix == ABI3T_SUFFIX:
        return ABI3T_INTERPRETER_TAGS
    match = re.match(r"^\.pypy(\d)(\d+)-pp(\d+)-[A-Za-z0-9_-]+\.so$", extension_suffix)
    if match is None:
        raise RuntimeError("quobble builds for CPython's stable ABI (.abi3.so, .abi3t.so) or for a PyPy "
                           "(.pypyXY-ppNN-<platform>.so), not for %r" % extension_suffix)
    major, minor, pypy_abi = match.groups()
    return "pp%s%s-pypy%s%s_pp%s" % (major, minor, major, minor, pypy_abi)


# The oldest macOS the module is built for: the first that runs on arm64,
# and the one that the macOS wheels name.
OLDEST_MACOS = (11, 0)

# tag: the wheel's platform tag. cmake_args: what makes CMake build for it.
# fixed_variables: the CMake variables that the tag depends on, which the
# cmake-args setting must leave alone, each with what to do instead.
BuildPlatform = collections.namedtuple("BuildPlatform", "tag cmake_args fixed_variables")


def build_platform(system, machine, environ):
    """What a build here is for, from platform.system(), platform.machine()
    and the environment. A module built from source needs the C library of
    the machine that built it, so the tag names that machine: linux_x86_64
    with glibc and with musl alike (the manylinux and musllinux tags are the
    wheel command's, after its release checks), and on macOS, the
    deployment target and the machine (macosx_11_0_arm64). Raises
    RuntimeError, with one sentence, where the backend does not build."""
    if system == "Linux":
        # Debug information would make the file eight times larger. The
        # symbol table stays: backtraces take function names from it.
        return BuildPlatform("linux_" + re.sub(r"[^A-Za-z0-9]", "_", machine),
                             ["-DCMAKE_MODULE_LINKER_FLAGS=-Wl,--strip-debug"], {})
    if system == "Darwin":
        if machine not in ("arm64", "x86_64"):
            raise RuntimeError("quobble builds on macOS for arm64 and x86_64, not for %r" % machine)
        major, minor = macos_deployment_target(environ.get("MACOSX_DEPLOYMENT_TARGET", ""))
        return BuildPlatform(
            macos_tag(major, minor, machine),
            ["-DCMAKE_OSX_DEPLOYMENT_TARGET=%d.%d" % (major, minor),
             # The interpreter's machine, also where the compiler would
             # pick another (a universal2 interpreter under Rosetta).
             "-DCMAKE_OSX_ARCHITECTURES=" + machine,
             # No debug map (on macOS the debug information stays in the
             # object files, which the map names), as on Linux no debug
             # information. The symbol table stays, as there.
             "-DCMAKE_MODULE_LINKER_FLAGS=-Wl,-S"],
            {"CMAKE_OSX_DEPLOYMENT_TARGET": "set MACOSX_DEPLOYMENT_TARGET instead",
             "CMAKE_OSX_ARCHITECTURES": "the module is built for the machine of the interpreter that builds it"})
    if system == "Windows":
        raise RuntimeError("quobble builds from source on Linux and macOS only; on Windows, install the "
                           "win_amd64 wheel")
    raise RuntimeError("quobble builds from source on Linux and macOS only, not on %s" % (system or "this system"))


def macos_tag(major, minor, machine):
    """The platform tag of a module for macOS `major`.`minor` and later on
    `machine` (arm64, x86_64): macosx_11_0_arm64, say."""
    return "macosx_%d_%d_%s" % (major, minor, machine)


def macos_deployment_target(text):
    """The deployment target (major, minor) for MACOSX_DEPLOYMENT_TARGET's
    `text`: 11.0 where it is empty or older. From macOS 11 on the minor
    version is dropped (13.3 gives 13.0): installers match such a wheel by
    the major version alone, so that one tagged macosx_13_3 would install
    on no Mac, and the file must say what its tag says."""
    if not text:
        return OLDEST_MACOS
    found = re.match(r"^(\d+)(?:\.(\d+))?(?:\.\d+)?$", text)
    if found is None:
        raise RuntimeError("MACOSX_DEPLOYMENT_TARGET is %r, which is no macOS version (such as 11.0)" % text)
    major = max((int(found.group(1)), int(found.group(2) or 0)), OLDEST_MACOS)[0]
    return major, 0


def this_build_platform():
    return build_platform(platform.system(), platform.machine(), os.environ)


def platform_tags():
    """The wheel's platform tags for a module built here."""
    return [this_build_platform().tag]


# ELF e_machine numbers by name, for a sentence that names a machine.
ELF_MACHINES = {3: "x86", 8: "mips", 20: "ppc", 21: "ppc64", 22: "s390x", 40: "arm", 62: "x86_64",
                183: "aarch64", 243: "riscv64", 258: "loongarch64"}
# Mach-O CPU types of the machines the macOS tags name.
MACH_O_MACHINES = {0x01000007: "x86_64", 0x0100000C: "arm64"}


def elf_header(data):
    """(class, byte order, machine) of the ELF file in `data`: ("64-bit",
    "<", 62) say; None for another file."""
    if data[:4] != b"\x7fELF" or data[4:5] not in (b"\x01", b"\x02") or data[5:6] not in (b"\x01", b"\x02"):
        return None
    order = "<" if data[5:6] == b"\x01" else ">"
    return ("32-bit" if data[4:5] == b"\x01" else "64-bit"), order, struct.unpack_from(order + "H", data, 18)[0]


def _elf_needed(data):
    """The DT_NEEDED names of the ELF shared object in `data`."""
    bits, order, _ = elf_header(data)
    wide = bits == "64-bit"
    if wide:
        shoff = struct.unpack_from(order + "Q", data, 40)[0]
        shentsize, shnum = struct.unpack_from(order + "HH", data, 58)
        section = order + "IIQQQQIIQQ"
        entry, size = order + "qQ", 16
    else:
        shoff = struct.unpack_from(order + "I", data, 32)[0]
        shentsize, shnum = struct.unpack_from(order + "HH", data, 46)
        section = order + "IIIIIIIIII"
        entry, size = order + "iI", 8
    sections = [struct.unpack_from(section, data, shoff + index * shentsize) for index in range(shnum)]
    needed = []
    for _, kind, _, _, offset, length, link, _, _, _ in sections:
        if kind != 6:  # SHT_DYNAMIC
            continue
        strings = data[sections[link][4]:sections[link][4] + sections[link][5]]
        for at in range(offset, offset + length - size + 1, size):
            tag, value = struct.unpack_from(entry, data, at)
            if tag == 1:  # DT_NEEDED
                needed.append(strings[value:strings.index(b"\0", value)].decode("ascii", "replace"))
    return needed


def _elf_c_library(needed):
    """glibc or musl, by the C library among `needed`; None for neither.
    musl's is libc.musl-<machine>.so.1, or libc.so as zig names it."""
    if "libc.so.6" in needed:
        return "glibc"
    if any(name == "libc.so" or name.startswith(("libc.musl-", "ld-musl-")) for name in needed):
        return "musl"
    return None


def this_interpreter():
    """(ELF header of the running interpreter's executable or None, and the
    C library it runs with: glibc, or musl where glibc answers nothing)."""
    try:
        with open(os.path.realpath(sys.executable), "rb") as executable:
            header = elf_header(executable.read(64))
    except OSError:
        header = None
    try:
        glibc = (os.confstr("CS_GNU_LIBC_VERSION") or "").startswith("glibc")
    except (ValueError, OSError, AttributeError):
        glibc = False
    return header, "glibc" if glibc else "musl"


def _elf_description(header, c_library, other):
    """x86_64 Linux with musl, say; the word size and byte order too where
    they differ from those of the `other` header."""
    bits, order, machine = header
    details = [bits] if bits != other[0] else []
    if order != other[1]:
        details.append("big-endian" if order == ">" else "little-endian")
    return "%s Linux%s%s" % (ELF_MACHINES.get(machine, "ELF machine %d" % machine),
                             " with " + c_library if c_library else "",
                             " (%s)" % ", ".join(details) if details else "")


def built_module_problem(module, system, machine, environ, interpreter=None):
    """Why the module file that a build made (`module`, bytes) would not
    load into this interpreter, whose system, machine and environment the
    wheel's platform tag names (build_platform): a compiler that CXX or
    cmake-args aim at another system (clang++ --target=..., zig's musl)
    builds without complaint. One sentence, or None when it fits.
    `interpreter` is this_interpreter()'s answer."""
    remedy = "name a compiler for this system with CXX=<compiler>, or leave CXX and cmake-args unset"
    if system == "Linux":
        built = elf_header(module)
        if built is None:
            return "the build made no ELF file, so quobble would not load into this Linux interpreter: " + remedy
        header, c_library = interpreter or this_interpreter()
        built_c_library = _elf_c_library(_elf_needed(module))
        if header is None:
            header = built
        if built != header or built_c_library not in (None, c_library):
            return ("the build made quobble for %s, but this interpreter runs on %s: %s"
                    % (_elf_description(built, built_c_library, header), _elf_description(header, c_library, built),
                       remedy))
        return None
    if system == "Darwin":
        magic, cputype = struct.unpack_from("<II", module, 0) if len(module) >= 8 else (0, 0)
        if magic != 0xFEEDFACF:
            return "the build made no 64-bit Mach-O file, so quobble would not load into this macOS interpreter: " \
                   + remedy
        built_machine = MACH_O_MACHINES.get(cputype, "Mach-O CPU type %#x" % cputype)
        if built_machine != machine:
            return "the build made quobble for macOS on %s, but this interpreter runs on %s: %s" \
                   % (built_machine, machine, remedy)
        minimum = _mach_o_minimum_macos(module)
        wanted = macos_deployment_target(environ.get("MACOSX_DEPLOYMENT_TARGET", ""))
        if minimum is not None and minimum[:2] > wanted:
            return ("the build made quobble for macOS %s and later, but its wheel is tagged for macOS %d.%d: %s"
                    % (".".join(str(part) for part in minimum), wanted[0], wanted[1], remedy))
        return None
    return None


def _mach_o_minimum_macos(module):
    """(major, minor, patch) of the first LC_BUILD_VERSION of a 64-bit
    Mach-O file, or None."""
    count = struct.unpack_from("<I", module, 16)[0]
    at = 32
    for _ in range(count):
        if at + 16 > len(module):
            return None
        cmd, size, _, minos = struct.unpack_from("<IIII", module, at)
        if cmd == 0x32:  # LC_BUILD_VERSION
            return minos >> 16, (minos >> 8) & 0xFF, minos & 0xFF
        if size < 8:
            return None
        at += size
    return None
