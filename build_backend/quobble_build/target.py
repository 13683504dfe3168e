"""What a build is for: the ABI, which the module's file name ending says
and the wheel's interpreter tags name, and the platform, which the wheel's
platform tag names and CMake is told."""

import collections
import os
import platform
import re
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
