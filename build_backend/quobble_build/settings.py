"""The config settings (`pip install --config-settings KEY=VALUE .` with pip
22.1 or later, or the `config_settings` of a direct call):

  build-dir   keep the CMake build in this folder instead of a temporary one
              (for build_editable, instead of build/editable-<ABI>)
  cmake-args  more arguments for the CMake configure step, split as a POSIX
              shell would (a toolchain file, other headers, ...); given more
              than once, the arguments of each, in order. On macOS they may
              not set the deployment target or the machine, which the
              wheel's tag names (MACOSX_DEPLOYMENT_TARGET sets the first)
  extension-suffix
              the module's file name ending, which says the ABI it is built
              for and so the wheel's interpreter tags: .abi3.so (CPython's
              stable ABI) or a PyPy's EXT_SUFFIX; by default the running
              interpreter's. It must be the ABI of the headers built against
              (the running interpreter's, or those that cmake-args name with
              -DQUOBBLE_PYTHON_INCLUDE_DIR)
  target      a shipped target, by the name of its row in shipped.py
              (manylinux_x86_64, musllinux_aarch64, macosx_universal2,
              win_amd64, ...): the wheel is built as the wheel command
              builds it, by the row's toolchain, and tagged by its release
              check. build-dir then holds a folder for each row built;
              extension-suffix is the row's ABI's, and must be given (a
              PyPy's) for a PyPy row

A setting that is malformed, given more than once (build-dir,
extension-suffix, target), or that does not fit the headers, and a source or build
folder whose path CMake or make cannot take, stop the build before CMake
runs, with one sentence that names it.
"""

import collections
import os
import re
import shlex
import sysconfig

from . import metadata, shipped, target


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


def cmake_definition(cmake_args, variable):
    """The value that the last -D<variable> of `cmake_args` gives it (as
    CMake takes the last), in either spelling (-DNAME=... or -D NAME:TYPE=...),
    or None."""
    value = None
    pattern = re.compile(r"^%s(?::[A-Za-z]+)?=(.*)$" % re.escape(variable), re.DOTALL)
    for index, argument in enumerate(cmake_args):
        if argument == "-D" and index + 1 < len(cmake_args):
            definition = cmake_args[index + 1]
        elif argument.startswith("-D"):
            definition = argument[2:]
        else:
            continue
        match = pattern.match(definition)
        if match:
            value = match.group(1)
    return value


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
    if extension_suffix in (target.STABLE_ABI_SUFFIX, target.ABI3T_SUFFIX):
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
    _check_buildable_path(metadata.ROOT, UNBUILDABLE_IN_SOURCE_PATH, "from the source folder",
                          "move it to a path without one")
    if build_dir:
        _check_buildable_path(os.path.abspath(build_dir), UNBUILDABLE_IN_BUILD_PATH, "in the build folder",
                              "choose a build folder without one")


def check_fixed_variables(cmake_args, fixed_variables):
    """Refuses cmake-args that set a CMake variable which the wheel's
    platform tag depends on (target.build_platform names them), so that
    the tag stays true."""
    for variable in sorted(fixed_variables):
        if cmake_definition(cmake_args, variable) is not None:
            raise RuntimeError("the cmake-args setting sets %s, which the wheel's platform tag names and the "
                               "backend sets itself: %s" % (variable, fixed_variables[variable]))


BuildSettings = collections.namedtuple("BuildSettings", "build_dir cmake_args extension_suffix headers row")


def _row_suffix(row, extension_suffix):
    """The extension suffix of a build for `row`: its ABI's, or for a PyPy
    row the one given, which must be a PyPy's."""
    wanted = shipped.ABI_SUFFIXES.get(row.abi)
    if row.abi == "pypy":
        if not extension_suffix or _suffix_abi(extension_suffix) is None:
            raise RuntimeError("the target setting %r builds for a PyPy: name that PyPy's extension suffix "
                               "(its EXT_SUFFIX) with the extension-suffix setting" % row.name)
        return extension_suffix
    if extension_suffix and extension_suffix != wanted:
        raise RuntimeError("the target setting %r builds for %s, but the extension-suffix setting is %r"
                           % (row.name, wanted, extension_suffix))
    return wanted


def build_settings(config_settings):
    """The config settings, checked: build_dir ("" for a temporary folder),
    cmake_args, extension_suffix and the headers built against. Raises
    RuntimeError, with one sentence that names the setting, for a setting
    that the build cannot take."""
    build_dir = _single_setting(config_settings, "build-dir")
    cmake_args = _cmake_args(config_settings)
    extension_suffix = _single_setting(config_settings, "extension-suffix")
    target_name = _single_setting(config_settings, "target")
    row = shipped.row_named(target_name) if target_name else None
    given = bool(extension_suffix)
    if given:
        try:
            target.interpreter_tags(extension_suffix)
        except RuntimeError:
            raise RuntimeError("the extension-suffix setting %r is neither CPython's stable ABI (.abi3.so, "
                               ".abi3t.so) nor "
                               "a PyPy's (.pypyXY-ppNN-<platform>.so)" % extension_suffix) from None
    if row is not None:
        extension_suffix = _row_suffix(row, extension_suffix)
        given = True
    elif not given:
        extension_suffix = target.default_extension_suffix()
        target.interpreter_tags(extension_suffix)  # refuses an ABI the module is not built for
    headers = cmake_definition(cmake_args, "QUOBBLE_PYTHON_INCLUDE_DIR") or sysconfig.get_paths()["include"]
    _check_suffix_fits_headers(extension_suffix, given, headers)
    check_buildable_paths(build_dir)
    return BuildSettings(build_dir, cmake_args, extension_suffix, headers, row)
