"""The CMake driver: which CMake the build requires, and the build of the
module in a CMake build folder."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tempfile

from . import metadata, settings, target


def _run(command):
    sys.stderr.write("quobble_build: %s\n" % " ".join(shlex.quote(part) for part in command))
    sys.stderr.flush()
    # CMake's own output goes to standard error, with the backend's.
    subprocess.check_call(command, stdout=sys.stderr.fileno())


def _finds_cxx_compiler(cmake_args):
    """Whether CMake will find a C++ compiler: one named by CXX or by the
    arguments (a toolchain file, say), or one of the usual names on PATH."""
    if os.environ.get("CXX") or any(arg.startswith(("-DCMAKE_TOOLCHAIN_FILE=", "-DCMAKE_CXX_COMPILER="))
                                    for arg in cmake_args):
        return True
    return any(shutil.which(name) for name in ("c++", "g++", "clang++"))


def build_module(config_settings=None):
    """Builds the module with CMake and returns the built file's content and
    its file name."""
    build_platform = target.this_build_platform()
    checked = settings.build_settings(config_settings)
    cmake_args, suffix = checked.cmake_args, checked.extension_suffix
    settings.check_fixed_variables(cmake_args, build_platform.fixed_variables)
    if shutil.which("cmake") is None:
        raise RuntimeError("building quobble needs CMake 3.20 or later and a C++23 compiler "
                           "(on Debian and Ubuntu: apt-get install cmake g++ python3-dev)")
    if not _finds_cxx_compiler(cmake_args):
        raise RuntimeError("building quobble needs a C++ compiler, g++ 12 or later or clang++ 16 or later "
                           "(on Debian and Ubuntu: apt-get install g++); name it with CXX=<compiler>")
    build_dir = checked.build_dir
    temporary = None
    if not build_dir:
        build_dir = temporary = tempfile.mkdtemp(prefix="quobble-build-")
    try:
        # TMPDIR may name any path.
        settings.check_buildable_paths(temporary)
        headers = sysconfig.get_paths()["include"]
        _run(["cmake", "-S", metadata.ROOT, "-B", build_dir, "--no-warn-unused-cli",
              "-DCMAKE_BUILD_TYPE=RelWithDebInfo"]
             + build_platform.cmake_args
             + ["-DQUOBBLE_TESTS=OFF",
                "-DQUOBBLE_PYTHON_INCLUDE_DIR=" + headers,
                "-DQUOBBLE_EXTENSION_SUFFIX=" + suffix]
             + (["-DQUOBBLE_ABI=abi3t"] if suffix == target.ABI3T_SUFFIX else [])
             + cmake_args)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        _run(["cmake", "--build", build_dir, "--target", "quobble", "--parallel", jobs])
        with open(os.path.join(build_dir, "quobble" + suffix), "rb") as built:
            return built.read(), "quobble" + suffix
    finally:
        if temporary is not None:
            shutil.rmtree(temporary, ignore_errors=True)


def _cmake_minimum():
    """The version that CMakeLists.txt demands, as a tuple of numbers: the
    one place that says it."""
    with open(os.path.join(metadata.ROOT, "CMakeLists.txt"), encoding="utf-8") as lists:
        found = re.search(r"cmake_minimum_required\s*\(\s*VERSION\s+([0-9]+(?:\.[0-9]+)*)", lists.read())
    return tuple(int(part) for part in found.group(1).split("."))


def _cmake_version(cmake):
    """The version that `cmake --version` reports, as a tuple of numbers, or
    None when it does not run or says no version."""
    try:
        output = subprocess.run([cmake, "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                universal_newlines=True, timeout=60).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    found = re.match(r"cmake version ([0-9]+(?:\.[0-9]+)*)", output)
    return tuple(int(part) for part in found.group(1).split(".")) if found else None


def build_requires():
    """The `cmake` package (a CMake for pip to install in the build
    environment) when no CMake on PATH is as new as CMakeLists.txt demands,
    as on a Mac with only Apple's command-line tools; else nothing, so that
    an offline build with the system's CMake needs no download."""
    cmake = shutil.which("cmake")
    version = _cmake_version(cmake) if cmake else None
    # (3, 20) is older than (3, 20, 0): compare as many parts as demanded.
    minimum = _cmake_minimum()
    if version is not None and version[:len(minimum)] >= minimum:
        return []
    return ["cmake"]
