"""The build backend of quobble (PEP 517).

It needs nothing beyond the standard library of Python 3.6, so that
`pip install .` works offline under every interpreter the module supports:
pip loads it from this folder (`backend-path` in pyproject.toml) and has
nothing to download. CMake stays the one description of how the module is
built; this file runs CMake and packs what it built.

  build_wheel          builds the `quobble` target in a temporary folder,
                       against the headers of the interpreter that runs this
                       backend, and packs it with its type stub: for every
                       CPython from 3.6 on (cp36-abi3) under CPython, for
                       that PyPy's own ABI under PyPy (e.g. pp39-pypy39_pp73),
                       with this machine's platform tag (linux_x86_64, say):
                       it needs this machine's C library. The manylinux tags
                       are the wheel command's, after its release checks
                       (scripts/release_checks.py).
  build_editable       builds the module into a folder of the clone kept for
                       it, build/editable-<ABI> (build/editable-abi3 under
                       CPython), and packs a .pth file that adds that folder
                       to sys.path: `cmake --build build/editable-abi3` is
                       then all a change needs.
  build_sdist          the files that build and test the module.
  get_requires_for_build_wheel, get_requires_for_build_editable
                       the `cmake` package when no CMake on PATH is as new
                       as CMakeLists.txt demands (a Mac with only Apple's
                       command-line tools has none), else nothing.
  build_module, write_wheel
                       not PEP 517 hooks: the build and the packing, for the
                       wheel command.

Config settings (`pip install --config-settings KEY=VALUE .` with pip 22.1
or later, or the `config_settings` of a direct call):

  build-dir   keep the CMake build in this folder instead of a temporary one
              (for build_editable, instead of build/editable-<ABI>)
  cmake-args  more arguments for the CMake configure step, split as a POSIX
              shell would (a toolchain file, other headers, ...); given more
              than once, the arguments of each, in order
  extension-suffix
              the module's file name ending, which says the ABI it is built
              for and so the wheel's interpreter tags: .abi3.so (CPython's
              stable ABI) or a PyPy's EXT_SUFFIX; by default the running
              interpreter's. It must be the ABI of the headers built against
              (the running interpreter's, or those that cmake-args name with
              -DQUOBBLE_PYTHON_INCLUDE_DIR)

A setting that is malformed, given more than once (build-dir,
extension-suffix), or that does not fit the headers, and a source or build
folder whose path CMake or make cannot take, stop the build before CMake
runs, with one sentence that names it.
"""

import base64
import collections
import gzip
import hashlib
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

NAME = "quobble"
VERSION = "0.1.0"
SUMMARY = "Sums two integers as text and plays a number-guessing game: a CPython extension in C++"
AUTHOR = "the quobble developers"
LICENSE = "MIT"
REQUIRES_PYTHON = ">=3.6"
# The trove has no classifier for the stable ABI; the wheels' cp36-abi3
# tags say it.
CLASSIFIERS = [
    "License :: OSI Approved :: MIT License",
    "Operating System :: Microsoft :: Windows",
    "Operating System :: POSIX :: Linux",
    "Programming Language :: C++",
    "Programming Language :: Python :: 3",
    "Programming Language :: Python :: 3 :: Only",
    "Programming Language :: Python :: Implementation :: CPython",
    "Programming Language :: Python :: Implementation :: PyPy",
    "Typing :: Typed",
]

# One binary for every CPython from 3.6 on, through the stable ABI.
STABLE_ABI_SUFFIX = ".abi3.so"
INTERPRETER_TAGS = "cp36-abi3"
# The abi3t binary: CPython 3.15 and later, free-threaded or not. Its wheel
# carries both ABI tags, so that a CPython 3.15 with the GIL, which takes
# abi3 too, prefers it to the cp36-abi3 one.
ABI3T_SUFFIX = ".abi3t.so"
ABI3T_INTERPRETER_TAGS = "cp315-abi3.abi3t"

# The sdist: what builds the module and what tests it. Folders are taken
# whole, less Python's caches.
SDIST_ENTRIES = [
    ".clang-format", "ARCHITECTURE.md", "CMakeLists.txt", "LICENSE", "README.md",
    "pyproject.toml", "setup.py",
    "bench", "build_backend", "cmake", "scripts", "src", "tests",
]

# The stub is installed twice: beside the module, where most type checkers
# look, and as the stub-only package that mypy finds in site-packages
# (PEP 561 has no place for the stub of a single-file module).
STUB_SOURCE = "src/quobble.pyi"
STUB_PATHS = ["quobble.pyi", "quobble-stubs/__init__.pyi"]

def _dist_info():
    return "%s-%s.dist-info" % (NAME, VERSION)


def metadata_text():
    """The core metadata (METADATA in a wheel, PKG-INFO in an sdist)."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
        description = readme.read()
    fields = [
        ("Metadata-Version", "2.1"),
        ("Name", NAME),
        ("Version", VERSION),
        ("Summary", SUMMARY),
        ("Author", AUTHOR),
        ("License", LICENSE),
    ]
    fields += [("Classifier", classifier) for classifier in CLASSIFIERS]
    fields += [
        ("Requires-Python", REQUIRES_PYTHON),
        ("Description-Content-Type", "text/markdown; charset=UTF-8"),
    ]
    return "".join("%s: %s\n" % field for field in fields) + "\n" + description


def _read(relative_path):
    with open(os.path.join(ROOT, relative_path), "rb") as source:
        return source.read()


# ------------------------------------------------------------------ wheels

def _archive_time():
    """Archive timestamps: SOURCE_DATE_EPOCH where set, else 1980-01-01,
    the earliest that zip can hold, so that one build gives one archive."""
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    return max(epoch, 315532800)


def _record_hash(content):
    digest = hashlib.sha256(content).digest()
    return "sha256=" + base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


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


def write_wheel(wheel_directory, platform_tags, module_name, module, tags=INTERPRETER_TAGS, mode=0o755):
    dist_info = _dist_info()
    stub = _read(STUB_SOURCE)
    wheel_file = "Wheel-Version: 1.0\nGenerator: quobble_build %s\nRoot-Is-Purelib: false\n" % VERSION
    # One Tag line for each tag that a compressed set stands for
    # (cp315-abi3.abi3t: cp315-abi3 and cp315-abi3t).
    python_tag, abi_tags = tags.split("-", 1)
    wheel_file += "".join("Tag: %s-%s-%s\n" % (python_tag, abi, tag)
                          for abi in abi_tags.split(".") for tag in platform_tags)
    files = [(module_name, module, mode)]
    files += [(path, stub, 0o644) for path in STUB_PATHS]
    files += [
        (dist_info + "/METADATA", metadata_text().encode("utf-8"), 0o644),
        (dist_info + "/LICENSE", _read("LICENSE"), 0o644),
        (dist_info + "/WHEEL", wheel_file.encode("utf-8"), 0o644),
    ]
    record = "".join("%s,%s,%d\n" % (path, _record_hash(content), len(content))
                     for path, content, _ in files)
    record += dist_info + "/RECORD,,\n"
    files.append((dist_info + "/RECORD", record.encode("utf-8"), 0o644))

    filename = "%s-%s-%s-%s.whl" % (NAME, VERSION, tags, ".".join(platform_tags))
    date_time = time.gmtime(_archive_time())[:6]
    os.makedirs(wheel_directory, exist_ok=True)
    partial = os.path.join(wheel_directory, filename + ".part")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, content, mode in files:
            entry = zipfile.ZipInfo(path, date_time)
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, content)
    os.replace(partial, os.path.join(wheel_directory, filename))
    return filename


# ---------------------------------------------------------------- settings

def _setting_values(config_settings, key):
    """The texts given for the setting `key`: pip passes one as a str, and
    a setting given more than once as a list of them."""
    value = (config_settings or {}).get(key)
    if value is None:
        return []
    values = value if isinstance(value, list) else [value]
    for text in values:
        if not isinstance(text, str):
            raise RuntimeError("the %s setting must be text, not %r (%s)" % (key, text, type(text).__name__))
    return values


def _single_setting(config_settings, key):
    """The text of a setting that takes one value; "" where it is not given."""
    values = _setting_values(config_settings, key)
    if len(values) > 1:
        raise RuntimeError("the %s setting is given more than once (%s), but takes one value"
                           % (key, ", ".join(repr(value) for value in values)))
    return values[0] if values else ""


def _cmake_args(config_settings):
    """The arguments of every cmake-args setting, in order: arguments for
    CMake accumulate naturally, as on a command line."""
    arguments = []
    for text in _setting_values(config_settings, "cmake-args"):
        try:
            arguments += shlex.split(text)
        except ValueError as error:
            # shlex says "No closing quotation" or "No escaped character".
            reason = str(error)[:1].lower() + str(error)[1:]
            raise RuntimeError("the cmake-args setting %r cannot be split as a POSIX shell would split it: %s"
                               % (text, reason)) from None
    return arguments


def _named_headers(cmake_args):
    """The folder that the last -DQUOBBLE_PYTHON_INCLUDE_DIR of `cmake_args`
    names (as CMake takes the last), or None."""
    headers = None
    pattern = re.compile(r"^QUOBBLE_PYTHON_INCLUDE_DIR(?::[A-Za-z]+)?=(.*)$", re.DOTALL)
    for index, argument in enumerate(cmake_args):
        if argument == "-D" and index + 1 < len(cmake_args):
            definition = cmake_args[index + 1]
        elif argument.startswith("-D"):
            definition = argument[2:]
        else:
            continue
        match = pattern.match(definition)
        if match:
            headers = match.group(1)
    return headers


def _headers_abi(headers):
    """The ABI of the interpreter headers in the folder `headers`: None for
    CPython's; for PyPy's, which ship pypy_decl.h (CMakeLists.txt knows them
    so too), the version their patchlevel.h gives, (3, 9) say, or () where
    it gives none."""
    if not os.path.isfile(os.path.join(headers, "pypy_decl.h")):
        return None
    try:
        with open(os.path.join(headers, "patchlevel.h"), encoding="utf-8", errors="replace") as header:
            text = header.read()
    except OSError:
        return ()
    major = re.search(r"^#define\s+PY_MAJOR_VERSION\s+(\d+)", text, re.MULTILINE)
    minor = re.search(r"^#define\s+PY_MINOR_VERSION\s+(\d+)", text, re.MULTILINE)
    if major is None or minor is None:
        return ()
    return int(major.group(1)), int(minor.group(1))


def _suffix_abi(extension_suffix):
    """As _headers_abi, for a module file name ending that interpreter_tags
    takes."""
    if extension_suffix in (STABLE_ABI_SUFFIX, ABI3T_SUFFIX):
        return None
    digits = re.match(r"^\.pypy(\d)(\d+)-", extension_suffix).groups()
    return int(digits[0]), int(digits[1])


def _abi_name(abi):
    if abi is None:
        return "CPython's"
    return "PyPy %s's" % ".".join(str(part) for part in abi) if abi else "a PyPy's"


def _check_suffix_fits_headers(extension_suffix, given, headers):
    """Refuses a module file name ending of another ABI than the headers':
    a module for PyPy compiled against CPython's headers would load in
    neither."""
    wanted = _suffix_abi(extension_suffix)
    built = _headers_abi(headers)
    fits = (wanted is None) == (built is None) and (not built or wanted == built)
    if not fits:
        setting = ("the extension-suffix setting %r" % extension_suffix if given
                   else "the extension suffix of this interpreter, %r," % extension_suffix)
        wanted_name = "CPython's stable ABI" if wanted is None else _abi_name(wanted) + " ABI"
        raise RuntimeError("%s names %s, but the headers in %s are %s"
                           % (setting, wanted_name, headers, _abi_name(built)))


# Characters that CMake or GNU make cannot take in a folder's path (CMake
# 3.25, GNU make 4.3; CMakeLists.txt, which refuses them at configure,
# says why for each): "\" CMake turns into "/", and so builds in another
# folder; ";", '"', "#" and a line break break the configure step or the
# makefiles; in the source folder, ":", "|", "[", "]" and a tab also break
# the make rules that name each source file.
UNBUILDABLE_IN_BUILD_PATH = '\\;"#\n'
UNBUILDABLE_IN_SOURCE_PATH = UNBUILDABLE_IN_BUILD_PATH + ':|[]\t'


def _check_buildable_path(path, characters, folder, remedy):
    for character in path:
        if character in characters:
            name = {"\n": "a line break", "\t": "a tab"}.get(character, "the character '%s'" % character)
            raise RuntimeError("quobble cannot be built %s %s, since CMake or make cannot handle %s in its "
                               "path: %s" % (folder, path, name, remedy))


def check_buildable_paths(build_dir=None):
    """Refuses a source folder (this clone) or build folder whose path CMake
    or make cannot take, as the configure step does, but before CMake runs:
    there, a "\\" would never arrive, and its compiler check fails before
    the configure step's own, and blames the compiler."""
    _check_buildable_path(ROOT, UNBUILDABLE_IN_SOURCE_PATH, "from the source folder",
                          "move it to a path without one")
    if build_dir:
        _check_buildable_path(os.path.abspath(build_dir), UNBUILDABLE_IN_BUILD_PATH, "in the build folder",
                              "choose a build folder without one")


BuildSettings = collections.namedtuple("BuildSettings", "build_dir cmake_args extension_suffix headers")


def build_settings(config_settings):
    """The config settings, checked: build_dir ("" for a temporary folder),
    cmake_args, extension_suffix and the headers built against. Raises
    RuntimeError, with one sentence that names the setting, for a setting
    that the build cannot take."""
    build_dir = _single_setting(config_settings, "build-dir")
    cmake_args = _cmake_args(config_settings)
    extension_suffix = _single_setting(config_settings, "extension-suffix")
    given = bool(extension_suffix)
    if given:
        try:
            interpreter_tags(extension_suffix)
        except RuntimeError:
            raise RuntimeError("the extension-suffix setting %r is neither CPython's stable ABI (.abi3.so, "
                               ".abi3t.so) nor "
                               "a PyPy's (.pypyXY-ppNN-<platform>.so)" % extension_suffix) from None
    else:
        extension_suffix = default_extension_suffix()
        interpreter_tags(extension_suffix)  # refuses an ABI the module is not built for
    headers = _named_headers(cmake_args) or sysconfig.get_paths()["include"]
    _check_suffix_fits_headers(extension_suffix, given, headers)
    check_buildable_paths(build_dir)
    return BuildSettings(build_dir, cmake_args, extension_suffix, headers)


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
    if not sys.platform.startswith("linux"):
        raise RuntimeError("quobble builds from source on Linux only; on Windows, install the "
                           "win_amd64 wheel")
    settings = build_settings(config_settings)
    cmake_args, suffix = settings.cmake_args, settings.extension_suffix
    if shutil.which("cmake") is None:
        raise RuntimeError("building quobble needs CMake 3.20 or later and a C++23 compiler "
                           "(on Debian and Ubuntu: apt-get install cmake g++ python3-dev)")
    if not _finds_cxx_compiler(cmake_args):
        raise RuntimeError("building quobble needs a C++ compiler, g++ 12 or later or clang++ 16 or later "
                           "(on Debian and Ubuntu: apt-get install g++); name it with CXX=<compiler>")
    build_dir = settings.build_dir
    temporary = None
    if not build_dir:
        build_dir = temporary = tempfile.mkdtemp(prefix="quobble-build-")
    try:
        # TMPDIR may name any path.
        check_buildable_paths(temporary)
        headers = sysconfig.get_paths()["include"]
        _run(["cmake", "-S", ROOT, "-B", build_dir, "--no-warn-unused-cli",
              "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
              # Debug information would make the file eight times larger. The
              # symbol table stays: backtraces take function names from it.
              "-DCMAKE_MODULE_LINKER_FLAGS=-Wl,--strip-debug",
              "-DQUOBBLE_TESTS=OFF",
              "-DQUOBBLE_PYTHON_INCLUDE_DIR=" + headers,
              "-DQUOBBLE_EXTENSION_SUFFIX=" + suffix]
             + (["-DQUOBBLE_ABI=abi3t"] if suffix == ABI3T_SUFFIX else [])
             + cmake_args)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        _run(["cmake", "--build", build_dir, "--target", "quobble", "--parallel", jobs])
        with open(os.path.join(build_dir, "quobble" + suffix), "rb") as built:
            return built.read(), "quobble" + suffix
    finally:
        if temporary is not None:
            shutil.rmtree(temporary, ignore_errors=True)


def platform_tags():
    """The platform tag of this machine (linux_x86_64, say): a module built
    here needs this machine's C library. scripts/build-wheels gives the
    manylinux tags, after its release check."""
    return [re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())]


# ----------------------------------------------------------- PEP 517 hooks

def _cmake_minimum():
    """The version that CMakeLists.txt demands, as a tuple of numbers: the
    one place that says it."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as lists:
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


def _build_requires():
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


def get_requires_for_build_wheel(config_settings=None):
    return _build_requires()


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info = _dist_info()
    target = os.path.join(metadata_directory, dist_info)
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, "METADATA"), "w", encoding="utf-8") as metadata:
        metadata.write(metadata_text())
    shutil.copyfile(os.path.join(ROOT, "LICENSE"), os.path.join(target, "LICENSE"))
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    module, module_name = build_module(config_settings)
    tags = interpreter_tags(module_name[len("quobble"):])
    return write_wheel(wheel_directory, platform_tags(), module_name, module, tags)


EDITABLE_PTH = "_quobble_editable.pth"


def editable_build_dir(extension_suffix):
    """The build folder of an editable install, one per ABI: build/editable-abi3,
    build/editable-pypy39-pp73-x86_64-linux-gnu."""
    return os.path.join(ROOT, "build", "editable-" + extension_suffix[1:-len(".so")])


def get_requires_for_build_editable(config_settings=None):
    return _build_requires()


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    """PEP 660: the module stays in its build folder, which the wheel's .pth
    file puts on sys.path, so that the interpreter imports what the last
    build made there. The stub is installed as a copy, as from the wheel."""
    checked = build_settings(config_settings)
    suffix = checked.extension_suffix
    build_dir = os.path.abspath(checked.build_dir or editable_build_dir(suffix))
    settings = dict(config_settings or {}, **{"build-dir": build_dir, "extension-suffix": suffix})
    module, module_name = build_module(settings)
    sys.stderr.write("quobble_build: editable install of %s; after a change to the source, "
                     "rebuild it with: cmake --build %s\n"
                     % (os.path.join(build_dir, module_name), shlex.quote(build_dir)))
    # An import line rather than the bare path: the interpreter reads .pth
    # files in the locale's encoding (ASCII in the C locale before 3.7), and
    # ascii() spells any folder name in ASCII.
    pth = "import sys; sys.path.append(%s)\n" % ascii(build_dir)
    return write_wheel(wheel_directory, platform_tags(), EDITABLE_PTH,
                        pth.encode("ascii"), interpreter_tags(suffix), 0o644)


def source_files():
    """The sdist's files, as paths relative to the source tree, sorted."""
    files = []
    for entry in SDIST_ENTRIES:
        path = os.path.join(ROOT, entry)
        if os.path.isfile(path):
            files.append(entry)
            continue
        if not os.path.isdir(path):
            raise RuntimeError("the sdist lists %s, which is missing" % entry)
        for folder, subfolders, names in os.walk(path):
            subfolders[:] = [name for name in subfolders if name != "__pycache__"]
            for name in names:
                if not name.endswith(".pyc"):
                    files.append(os.path.relpath(os.path.join(folder, name), ROOT))
    return sorted(file.replace(os.sep, "/") for file in files)


def build_sdist(sdist_directory, config_settings=None):
    base = "%s-%s" % (NAME, VERSION)
    filename = base + ".tar.gz"
    mtime = _archive_time()

    def entry(name, size, mode):
        info = tarfile.TarInfo(base + "/" + name)
        info.size, info.mode, info.mtime = size, mode, mtime
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        return info

    os.makedirs(sdist_directory, exist_ok=True)
    partial = os.path.join(sdist_directory, filename + ".part")
    with open(partial, "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=mtime) as compressed, \
            tarfile.open(fileobj=compressed, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for name in source_files():
            content = _read(name)
            executable = os.access(os.path.join(ROOT, name), os.X_OK)
            archive.addfile(entry(name, len(content), 0o755 if executable else 0o644), io.BytesIO(content))
        metadata = metadata_text().encode("utf-8")
        archive.addfile(entry("PKG-INFO", len(metadata), 0o644), io.BytesIO(metadata))
    os.replace(partial, os.path.join(sdist_directory, filename))
    return filename
