"""The CMake driver: which CMake the build requires, and the build of the
module in a CMake build folder."""

import os
import platform
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tempfile

from . import metadata, settings, shipped, target


# The message of a FATAL_ERROR of the project's own CMake files: the line
# "CMake Error at <file>:<line> (message):" and the indented lines of the
# message, up to the first empty line.
_PROJECT_REFUSAL = re.compile(r"^CMake Error at (?:%s/)?(?:CMakeLists\.txt|cmake/[^:\n]+):\d+ \(message\):\n"
                              r"((?:  .*\n)+)" % re.escape(metadata.ROOT), re.MULTILINE)


def _run(command):
    """Runs `command`, its output (CMake's, both streams) copied to
    standard error, with the backend's. When it fails, the hook ends with
    SystemExit and one sentence, which pip shows after that output: the
    project's own refusal where CMake gave one, and no Python traceback,
    which would bury it."""
    quoted = " ".join(shlex.quote(part) for part in command)
    sys.stderr.write("quobble_build: %s\n" % quoted)
    sys.stderr.flush()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = []
    for line in process.stdout:
        output.append(line)
        sys.stderr.write(line.decode(sys.stderr.encoding or "utf-8", "replace"))
        sys.stderr.flush()
    process.stdout.close()
    status = process.wait()
    if status == 0:
        return
    text = b"".join(output).decode("utf-8", "replace").replace("\r\n", "\n")
    refusal = _PROJECT_REFUSAL.search(text)
    if refusal is not None:
        raise SystemExit(" ".join(refusal.group(1).split()))
    raise SystemExit("quobble_build: %s failed with exit status %d; its output is above" % (quoted, status))


def _finds_cxx_compiler(cmake_args):
    """Whether CMake will find a C++ compiler: one named by CXX or by the
    arguments (a toolchain file, say), or one of the usual names on PATH."""
    if os.environ.get("CXX") or any(arg.startswith(("-DCMAKE_TOOLCHAIN_FILE=", "-DCMAKE_CXX_COMPILER="))
                                    for arg in cmake_args):
        return True
    return any(shutil.which(name) for name in ("c++", "g++", "clang++"))


def build_module(config_settings=None):
    """Builds the module with CMake and returns the file to pack and its
    file name. For this interpreter, the hooks' builds, whose wheel's
    platform tag names this machine, a module that a compiler made for
    another system is refused. For a shipped target (the target setting),
    the row's own toolchain builds it, in the row's folder of the build-dir
    setting's, and shipped.pack finishes, checks and packs it (for a
    universal2 row, the file that joins its rows' modules)."""
    checked = settings.build_settings(config_settings)
    if checked.row is not None:
        return _build_row(checked.row, checked)
    build_platform = target.this_build_platform()
    settings.check_fixed_variables(checked.cmake_args, build_platform.fixed_variables)
    _check_cmake()
    if not _finds_cxx_compiler(checked.cmake_args):
        raise RuntimeError("building quobble needs a C++ compiler, g++ 12 or later or clang++ 16 or later "
                           "(on Debian and Ubuntu: apt-get install g++); name it with CXX=<compiler>")
    name = metadata.NAME + checked.extension_suffix
    module = _configure_and_build(checked.build_dir, build_platform.cmake_args + checked.cmake_args,
                                  checked.extension_suffix, name)
    problem = target.built_module_problem(module, platform.system(), platform.machine(), os.environ)
    if problem is not None:
        raise RuntimeError(problem)
    return module, name


def _build_row(row, checked):
    if row.joins:
        parts = [shipped.row_named(name) for name in row.joins]
        built = [_build_row(part, checked) for part in parts]
        modules = [shipped.finished_module(part, module) for part, (module, _) in zip(parts, built)]
        return shipped.universal2_module(modules), built[0][1]
    # The row's toolchain file names its compiler.
    _check_cmake()
    suffix = checked.extension_suffix
    build_dir = os.path.join(checked.build_dir, shipped.build_folder(row, suffix)) if checked.build_dir else ""
    name = shipped.module_file_name(row, suffix)
    module = _configure_and_build(build_dir, shipped.cmake_args(row) + checked.cmake_args, suffix, name)
    return module, name


def _check_cmake():
    if shutil.which("cmake") is None:
        raise RuntimeError("building quobble needs CMake 3.20 or later and a C++23 compiler "
                           "(on Debian and Ubuntu: apt-get install cmake g++ python3-dev)")


def _configure_and_build(build_dir, cmake_args, suffix, name):
    """The content of the module file `name` that CMake builds in
    `build_dir` (a temporary folder where it is empty) with `cmake_args`."""
    temporary = None
    if not build_dir:
        build_dir = temporary = tempfile.mkdtemp(prefix="quobble-build-")
    try:
        # TMPDIR may name any path.
        settings.check_buildable_paths(temporary)
        headers = sysconfig.get_paths()["include"]
        _run(["cmake", "-S", metadata.ROOT, "-B", build_dir, "--no-warn-unused-cli",
              "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
              "-DQUOBBLE_TESTS=OFF",
              "-DQUOBBLE_PYTHON_INCLUDE_DIR=" + headers,
              "-DQUOBBLE_EXTENSION_SUFFIX=" + suffix]
             + (["-DQUOBBLE_ABI=abi3t"] if suffix == target.ABI3T_SUFFIX else [])
             + cmake_args)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        _run(["cmake", "--build", build_dir, "--target", metadata.NAME, "--parallel", jobs])
        with open(os.path.join(build_dir, name), "rb") as built:
            return built.read()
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
