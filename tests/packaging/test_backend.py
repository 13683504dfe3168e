"""The build backend (build_backend/quobble_build): its hooks, its
settings, the platform it builds for and what it asks pip for, with no
CMake on PATH or with stand-ins for CMake, and CMake's own refusal of the
folders it cannot build in."""

import importlib
import importlib.util
import os
import shutil
import struct
import subprocess
import sys
import sysconfig
import tempfile
import unittest
import zipfile
from unittest import mock

import binaries
from binaries import build_library

sys.path.insert(0, os.path.join(binaries.REPO, "build_backend"))
from quobble_build import cmake, hooks, target  # noqa: E402
from quobble_build.settings import build_settings  # noqa: E402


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
                    cmake.build_module()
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
                self.assertEqual(target.interpreter_tags(suffix), tags)

    def test_other_abis_are_refused(self):
        for suffix in [".cpython-311-x86_64-linux-gnu.so", ".so", ".pypy39-x86_64-linux-gnu.so", ""]:
            with self.subTest(suffix=suffix):
                with self.assertRaises(RuntimeError):
                    target.interpreter_tags(suffix)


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
        for hook in (hooks.build_wheel, hooks.build_editable):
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

    def test_target_settings(self):
        pypy39 = ".pypy39-pp73-x86_64-linux-gnu.so"
        cases = [
            ({"target": "manylinux_riscv64"},
             "the target setting 'manylinux_riscv64' names no shipped target; they are manylinux_x86_64, "
             "manylinux_aarch64, manylinux_x86_64-abi3t, manylinux_aarch64-abi3t, manylinux_x86_64-pypy, "
             "manylinux_i686, manylinux_armv7l, manylinux_ppc64le, musllinux_x86_64, musllinux_aarch64, "
             "musllinux_i686, musllinux_armv7l, macosx_x86_64, macosx_arm64, macosx_universal2, win_amd64, win32"),
            ({"target": ["win_amd64", "macosx_arm64"]},
             "the target setting is given more than once ('win_amd64', 'macosx_arm64'), but takes one value"),
            ({"target": "manylinux_x86_64-pypy"},
             "the target setting 'manylinux_x86_64-pypy' builds for a PyPy: name that PyPy's extension suffix "
             "(its EXT_SUFFIX) with the extension-suffix setting"),
            ({"target": "manylinux_x86_64-pypy", "extension-suffix": ".abi3.so"},
             "the target setting 'manylinux_x86_64-pypy' builds for a PyPy: name that PyPy's extension suffix "
             "(its EXT_SUFFIX) with the extension-suffix setting"),
            ({"target": "manylinux_x86_64", "extension-suffix": ".abi3t.so"},
             "the target setting 'manylinux_x86_64' builds for .abi3.so, but the extension-suffix setting is "
             "'.abi3t.so'"),
            # The row's ABI must fit the headers, as a suffix given must.
            ({"target": "manylinux_x86_64-pypy", "extension-suffix": pypy39,
              "cmake-args": "-DQUOBBLE_PYTHON_INCLUDE_DIR=" + self.cpython_headers},
             "the extension-suffix setting '%s' names PyPy 3.9's ABI, but the headers in %s are CPython's"
             % (pypy39, self.cpython_headers)),
        ]
        for settings, sentence in cases:
            self.assert_refused(settings, sentence)
        # A shipped target is a wheel's: an editable install builds for
        # this interpreter. Let through, a wheel's build goes on to CMake.
        cases = [
            (hooks.build_editable, "the target setting builds a shipped wheel; an editable install builds for "
                                   "this interpreter, so leave it out"),
            (hooks.build_wheel, "building quobble needs CMake 3.20 or later"),
        ]
        for hook, sentence in cases:
            with self.subTest(hook=hook.__name__), self.assertRaises(RuntimeError) as caught:
                hook(os.path.join(self.folder, "wheels"), {"target": "musllinux_aarch64"})
            self.assertTrue(str(caught.exception).startswith(sentence), caught.exception)

    def test_cmake_args_given_more_than_once_accumulate(self):
        settings = build_settings({"cmake-args": ["-DA=1 -DB='2 3'", "-DC=4"]})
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
                    self.assertEqual(build_settings(settings).extension_suffix, suffix)


def load_backend_from(root):
    """The backend's settings as they run from a copy of the backend in the
    source tree `root`, imported under a name of its own."""
    package = os.path.join(root, "build_backend", "quobble_build")
    shutil.copytree(os.path.join(binaries.REPO, "build_backend", "quobble_build"), package,
                    ignore=shutil.ignore_patterns("__pycache__"))
    name = "quobble_build_copy_%d" % len(LOADED_COPIES)
    module_spec = importlib.util.spec_from_file_location(name, os.path.join(package, "__init__.py"),
                                                         submodule_search_locations=[package])
    module = importlib.util.module_from_spec(module_spec)
    sys.modules[name] = module
    module_spec.loader.exec_module(module)
    LOADED_COPIES.append(name)
    return importlib.import_module(name + ".settings")


LOADED_COPIES = []


def mach_o_module(cputype, minos):
    """A 64-bit Mach-O header with one load command, LC_BUILD_VERSION for
    macOS `minos` (0x000B0000 for 11.0.0)."""
    command = struct.pack("<IIIIII", 0x32, 24, 1, minos, minos, 0)
    return struct.pack("<IIIIIIII", 0xFEEDFACF, cputype, 0, 8, 1, len(command), 0, 0) + command


ZIG = os.path.join(binaries.REPO, ".toolchain", "zig", "zig")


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
                    hooks.build_wheel(self.folder, {"build-dir": build_dir})
                self.assertEqual(str(caught.exception),
                                 "quobble cannot be built in the build folder %s, since CMake or make cannot "
                                 "handle %s in its path: choose a build folder without one" % (build_dir, name))
        build_dir = os.path.join(self.folder, "build" + self.TAKEN + ":|[]\t")
        self.assertEqual(build_settings({"build-dir": build_dir}).build_dir, build_dir)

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
            for hook in (hooks.get_requires_for_build_wheel,
                         hooks.get_requires_for_build_editable):
                with self.subTest(case=name, hook=hook.__name__):
                    self.assertEqual(hook(), expected)
                    self.assertEqual(hook({}), expected)

    def test_this_machines_cmake_is_enough(self):
        folder = self.path_with_cmake(None)
        os.symlink(shutil.which("cmake"), os.path.join(folder, "cmake"))
        saved = os.environ["PATH"]
        self.addCleanup(os.environ.__setitem__, "PATH", saved)
        os.environ["PATH"] = folder
        self.assertEqual(hooks.get_requires_for_build_wheel(), [])
        self.assertEqual(hooks.get_requires_for_build_editable(), [])


class BuildPlatformTest(unittest.TestCase):
    """The platform that a build from source is for, from the system, the
    machine and the environment: the wheel's platform tag and what CMake is
    told for it. A local build needs the C library that built it, so it is
    tagged linux_<machine> with glibc and with musl alike; on macOS, the
    deployment target (11.0 at least, from 11 on the major version alone,
    as installers match it) and the machine."""

    LINUX = ["-DCMAKE_MODULE_LINKER_FLAGS=-Wl,--strip-debug"]

    @staticmethod
    def macos(version, machine):
        return ["-DCMAKE_OSX_DEPLOYMENT_TARGET=" + version, "-DCMAKE_OSX_ARCHITECTURES=" + machine,
                "-DCMAKE_MODULE_LINKER_FLAGS=-Wl,-S"]

    def test_tag_and_cmake_arguments(self):
        cases = [
            # (case, system, machine, environment, tag, CMake arguments)
            ("Debian, glibc", "Linux", "x86_64", {}, "linux_x86_64", self.LINUX),
            ("Alpine, musl, with a macOS setting that Linux ignores", "Linux", "aarch64",
             {"MACOSX_DEPLOYMENT_TARGET": "12.0"}, "linux_aarch64", self.LINUX),
            ("macOS on arm64", "Darwin", "arm64", {}, "macosx_11_0_arm64", self.macos("11.0", "arm64")),
            ("macOS on x86_64", "Darwin", "x86_64", {}, "macosx_11_0_x86_64", self.macos("11.0", "x86_64")),
            ("a newer target", "Darwin", "arm64", {"MACOSX_DEPLOYMENT_TARGET": "14.0"},
             "macosx_14_0_arm64", self.macos("14.0", "arm64")),
            ("a target's minor version", "Darwin", "x86_64", {"MACOSX_DEPLOYMENT_TARGET": "13.3"},
             "macosx_13_0_x86_64", self.macos("13.0", "x86_64")),
            ("a major version alone", "Darwin", "arm64", {"MACOSX_DEPLOYMENT_TARGET": "12"},
             "macosx_12_0_arm64", self.macos("12.0", "arm64")),
            ("an older target", "Darwin", "x86_64", {"MACOSX_DEPLOYMENT_TARGET": "10.9"},
             "macosx_11_0_x86_64", self.macos("11.0", "x86_64")),
            ("an older target on arm64", "Darwin", "arm64", {"MACOSX_DEPLOYMENT_TARGET": "10.15"},
             "macosx_11_0_arm64", self.macos("11.0", "arm64")),
            ("an empty target", "Darwin", "arm64", {"MACOSX_DEPLOYMENT_TARGET": ""},
             "macosx_11_0_arm64", self.macos("11.0", "arm64")),
        ]
        for case, system, machine, environment, tag, cmake_args in cases:
            with self.subTest(case=case):
                built_for = target.build_platform(system, machine, environment)
                self.assertEqual(built_for.tag, tag)
                self.assertEqual(built_for.cmake_args, cmake_args)

    def test_refusals(self):
        cases = [
            ("Windows", "AMD64", {},
             "quobble builds from source on Linux and macOS only; on Windows, install the win_amd64 wheel"),
            ("FreeBSD", "amd64", {}, "quobble builds from source on Linux and macOS only, not on FreeBSD"),
            ("Darwin", "Power Macintosh", {}, "quobble builds on macOS for arm64 and x86_64, not for 'Power Macintosh'"),
            ("Darwin", "arm64", {"MACOSX_DEPLOYMENT_TARGET": "eleven"},
             "MACOSX_DEPLOYMENT_TARGET is 'eleven', which is no macOS version (such as 11.0)"),
            ("Darwin", "arm64", {"MACOSX_DEPLOYMENT_TARGET": "11.x"},
             "MACOSX_DEPLOYMENT_TARGET is '11.x', which is no macOS version (such as 11.0)"),
        ]
        for system, machine, environment, sentence in cases:
            with self.subTest(system=system, machine=machine, environment=environment):
                with self.assertRaises(RuntimeError) as caught:
                    target.build_platform(system, machine, environment)
                self.assertEqual(str(caught.exception), sentence)


class MacosBuildTest(unittest.TestCase):
    """build_wheel on a Mac, as far as it runs here: the system and machine
    are macOS's, and a stand-in for CMake records its arguments and leaves
    a module where the build would. The wheel's tag must name the
    deployment target and the machine that CMake was given."""

    FAKE_CMAKE = ('#!/bin/sh\nprintf "%s\\n" "$@" >> "$QUOBBLE_CMAKE_LOG"\n'
                  'if [ "$1" = --build ]; then /bin/cat "$QUOBBLE_STAND_IN_MODULE" > "$2/quobble.abi3.so"; fi\n')

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        tools = os.path.join(self.folder, "tools")
        os.mkdir(tools)
        with open(os.path.join(tools, "cmake"), "w") as script:
            script.write(self.FAKE_CMAKE)
        os.chmod(os.path.join(tools, "cmake"), 0o755)
        saved = dict(os.environ)
        self.addCleanup(os.environ.update, saved)
        self.addCleanup(os.environ.clear)
        self.log = os.path.join(self.folder, "cmake.log")
        # The module that the build leaves: an arm64 Mach-O header that
        # states macOS 11.0, as far as the backend reads one.
        stand_in = os.path.join(self.folder, "module")
        with open(stand_in, "wb") as module:
            module.write(mach_o_module(0x0100000C, 0x000B0000))
        os.environ.update(PATH=tools, CXX="c++", QUOBBLE_CMAKE_LOG=self.log, QUOBBLE_STAND_IN_MODULE=stand_in)
        os.environ.pop("MACOSX_DEPLOYMENT_TARGET", None)
        for name, value in (("system", "Darwin"), ("machine", "arm64")):
            patcher = mock.patch("platform." + name, return_value=value)
            patcher.start()
            self.addCleanup(patcher.stop)

    def build_wheel(self, config_settings=None):
        """The wheel's name and its WHEEL file's tags, and CMake's arguments."""
        wheels = os.path.join(self.folder, "wheels")
        name = hooks.build_wheel(wheels, config_settings)
        with zipfile.ZipFile(os.path.join(wheels, name)) as wheel:
            wheel_file = wheel.read("quobble-0.1.0.dist-info/WHEEL").decode("utf-8")
        with open(self.log) as log:
            arguments = log.read().splitlines()
        os.remove(self.log)
        return name, [line for line in wheel_file.splitlines() if line.startswith("Tag: ")], arguments

    def test_deployment_target_in_tag_and_cmake_agree(self):
        cases = [
            # (MACOSX_DEPLOYMENT_TARGET, wheel, its WHEEL file's tag, CMake's deployment target)
            (None, "quobble-0.1.0-cp36-abi3-macosx_11_0_arm64.whl", "Tag: cp36-abi3-macosx_11_0_arm64",
             "-DCMAKE_OSX_DEPLOYMENT_TARGET=11.0"),
            ("13.3", "quobble-0.1.0-cp36-abi3-macosx_13_0_arm64.whl", "Tag: cp36-abi3-macosx_13_0_arm64",
             "-DCMAKE_OSX_DEPLOYMENT_TARGET=13.0"),
            # A third number, older than 11 and not: 11.0 in both.
            ("10.15.7", "quobble-0.1.0-cp36-abi3-macosx_11_0_arm64.whl", "Tag: cp36-abi3-macosx_11_0_arm64",
             "-DCMAKE_OSX_DEPLOYMENT_TARGET=11.0"),
            ("11.0.1", "quobble-0.1.0-cp36-abi3-macosx_11_0_arm64.whl", "Tag: cp36-abi3-macosx_11_0_arm64",
             "-DCMAKE_OSX_DEPLOYMENT_TARGET=11.0"),
        ]
        for deployment_target, wheel_name, tag, definition in cases:
            with self.subTest(deployment_target=deployment_target):
                if deployment_target:
                    os.environ["MACOSX_DEPLOYMENT_TARGET"] = deployment_target
                name, tags, arguments = self.build_wheel()
                self.assertEqual(name, wheel_name)
                self.assertEqual(tags, [tag])
                self.assertIn(definition, arguments)
                self.assertIn("-DCMAKE_OSX_ARCHITECTURES=arm64", arguments)
                self.assertNotIn("-DCMAKE_MODULE_LINKER_FLAGS=-Wl,--strip-debug", arguments)

    def test_cmake_args_may_not_set_what_the_tag_names(self):
        cases = [
            ("-DCMAKE_OSX_DEPLOYMENT_TARGET=12.0",
             "the cmake-args setting sets CMAKE_OSX_DEPLOYMENT_TARGET, which the wheel's platform tag names and the "
             "backend sets itself: set MACOSX_DEPLOYMENT_TARGET instead"),
            ("-D CMAKE_OSX_ARCHITECTURES:STRING=arm64;x86_64",
             "the cmake-args setting sets CMAKE_OSX_ARCHITECTURES, which the wheel's platform tag names and the "
             "backend sets itself: the module is built for the machine of the interpreter that builds it"),
        ]
        for cmake_args, sentence in cases:
            with self.subTest(cmake_args=cmake_args):
                with self.assertRaises(RuntimeError) as caught:
                    self.build_wheel({"cmake-args": cmake_args})
                self.assertEqual(str(caught.exception), sentence)
                self.assertFalse(os.path.exists(self.log))


class BuiltModuleTest(unittest.TestCase):
    """The backend refuses a module that the compiler made for another
    system than the one that the wheel's platform tag names, the running
    interpreter's: its machine, its C library, macOS and its deployment
    target. Shared objects built here with g++ stand in for the module."""

    GLIBC = (("64-bit", "<", 62), "glibc")
    MUSL = (("64-bit", "<", 62), "musl")
    REMEDY = ": name a compiler for this system with CXX=<compiler>, or leave CXX and cmake-args unset"

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        source = "int c_function(void);\nint PyInit_quobble(void) { return c_function(); }\n"
        with open(build_library(cls.folder, "glibc.so", source.replace("c_function", "getpid")), "rb") as built:
            cls.glibc = built.read()
        # A module of zig's musl build: the C library it needs is libc.so.
        stand_in = os.path.join(cls.folder, "stand-in")
        os.mkdir(stand_in)
        libc = build_library(stand_in, "libc.so", "int c_function(void) { return 0; }\n",
                             "-nostdlib", "-Wl,-soname,libc.so")
        with open(build_library(cls.folder, "musl.so", source, "-nostdlib", "-x", "none", "-Wl,--no-as-needed",
                                libc), "rb") as built:
            cls.musl = built.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_module_for_another_system_is_refused(self):
        aarch64 = self.glibc[:18] + struct.pack("<H", 183) + self.glibc[20:]
        arm64_11 = mach_o_module(0x0100000C, 0x000B0000)
        cases = [
            # (case, module, system, machine, environment, interpreter, sentence or None)
            ("glibc here", self.glibc, "Linux", "x86_64", {}, self.GLIBC, None),
            ("musl here", self.musl, "Linux", "x86_64", {}, self.MUSL, None),
            ("this interpreter, as it runs", self.glibc, "Linux", "x86_64", {}, None, None),
            ("musl for glibc", self.musl, "Linux", "x86_64", {}, self.GLIBC,
             "the build made quobble for x86_64 Linux with musl, but this interpreter runs on x86_64 Linux "
             "with glibc"),
            ("glibc for musl", self.glibc, "Linux", "x86_64", {}, self.MUSL,
             "the build made quobble for x86_64 Linux with glibc, but this interpreter runs on x86_64 Linux "
             "with musl"),
            ("another machine", aarch64, "Linux", "x86_64", {}, self.GLIBC,
             "the build made quobble for aarch64 Linux with glibc, but this interpreter runs on x86_64 Linux "
             "with glibc"),
            ("a 32-bit interpreter", self.glibc, "Linux", "x86_64", {}, (("32-bit", "<", 3), "glibc"),
             "the build made quobble for x86_64 Linux with glibc (64-bit), but this interpreter runs on x86 "
             "Linux with glibc (32-bit)"),
            ("macOS for Linux", arm64_11, "Linux", "x86_64", {}, self.GLIBC,
             "the build made no ELF file, so quobble would not load into this Linux interpreter"),
            ("macOS here", arm64_11, "Darwin", "arm64", {}, None, None),
            ("an older minimum than the tag's", arm64_11, "Darwin", "arm64", {"MACOSX_DEPLOYMENT_TARGET": "12.0"},
             None, None),
            ("Linux for macOS", self.glibc, "Darwin", "arm64", {}, None,
             "the build made no 64-bit Mach-O file, so quobble would not load into this macOS interpreter"),
            ("another Mac", mach_o_module(0x01000007, 0x000B0000), "Darwin", "arm64", {}, None,
             "the build made quobble for macOS on x86_64, but this interpreter runs on arm64"),
            ("a later minimum than the tag's", mach_o_module(0x0100000C, 0x000D0300), "Darwin", "arm64",
             {"MACOSX_DEPLOYMENT_TARGET": "12.4"}, None,
             "the build made quobble for macOS 13.3.0 and later, but its wheel is tagged for macOS 12.0"),
        ]
        for case, module, system, machine, environment, interpreter, sentence in cases:
            with self.subTest(case=case):
                problem = target.built_module_problem(module, system, machine, environment, interpreter)
                self.assertEqual(problem, sentence and sentence + self.REMEDY)


class CMakeFailureTest(unittest.TestCase):
    """When CMake fails, the build hook ends, as pip runs it, in a process
    of its own, with one sentence on standard error after CMake's output:
    the project's own refusal where CMake gave one, else which command
    failed; no Python traceback."""

    def run_hook(self, config_settings, environment=None):
        """build_wheel in a child process; its exit status and standard error."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        code = ("import sys; sys.path.insert(0, %r)\nfrom quobble_build import hooks\n"
                "hooks.build_wheel(%r, %r)\n" % (os.path.join(binaries.REPO, "build_backend"), folder,
                                                  config_settings))
        run = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             universal_newlines=True, env=environment)
        self.assertEqual(run.stdout, "")
        return run.returncode, run.stderr

    def test_the_projects_refusal_ends_the_hook(self):
        headers = os.path.join(binaries.REPO, "tests", "configure", "free_threaded_3.14")
        status, stderr = self.run_hook({"cmake-args": "-DQUOBBLE_PYTHON_INCLUDE_DIR=" + headers})
        self.assertEqual(status, 1)
        self.assertNotIn("Traceback", stderr)
        self.assertEqual(stderr.splitlines()[-1],
                         "quobble does not support free-threaded CPython before 3.15: the headers in %s are of a "
                         "free-threaded 3.14 build. Build with CPython 3.15t or later, or with the standard "
                         "CPython with the GIL (python3.14, not python3.14t)." % headers)

    def test_another_failure_names_the_command(self):
        # A stand-in CMake that fails with a message of its own.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(folder, "cmake"), "w") as script:
            script.write("#!/bin/sh\necho 'CMake Error: something else' >&2\nexit 3\n")
        os.chmod(os.path.join(folder, "cmake"), 0o755)
        environment = dict(os.environ, PATH=folder, CXX="c++")
        status, stderr = self.run_hook({"build-dir": os.path.join(folder, "build")}, environment)
        self.assertEqual(status, 1)
        self.assertNotIn("Traceback", stderr)
        lines = stderr.splitlines()
        self.assertEqual(lines[-2], "CMake Error: something else")
        self.assertRegex(lines[-1], r"^quobble_build: cmake -S .* failed with exit status 3; its output is above$")


@unittest.skipUnless(os.path.exists(ZIG), "no zig in .toolchain/ (scripts/fetch-zig)")
class ZigBuildTest(unittest.TestCase):
    """Real builds of the wheel by zig (cmake/zig/), under this machine's
    glibc interpreter: named by a toolchain file alone, with no C++ compiler
    on PATH, and named by CXX with the target as an argument."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        saved = dict(os.environ)
        self.addCleanup(os.environ.update, saved)
        self.addCleanup(os.environ.clear)
        os.environ.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        os.environ.pop("CXX", None)

    def test_toolchain_file_without_a_compiler_on_path(self):
        # PATH: the system's tools without a C++ compiler.
        tools = os.path.join(self.folder, "tools")
        os.mkdir(tools)
        for folder in os.environ["PATH"].split(os.pathsep)[::-1]:
            if not os.path.isdir(folder):
                continue
            for name in os.listdir(folder):
                if not any(part in name for part in ("c++", "g++", "clang")):
                    link = os.path.join(tools, name)
                    if os.path.lexists(link):
                        os.remove(link)
                    os.symlink(os.path.join(folder, name), link)
        os.environ["PATH"] = tools
        for name in ("c++", "g++", "clang++"):
            self.assertIsNone(shutil.which(name))
        toolchain = os.path.join(binaries.REPO, "cmake", "zig", "toolchain.cmake")
        name = hooks.build_wheel(self.folder, {"cmake-args": "-DCMAKE_TOOLCHAIN_FILE=" + toolchain})
        self.assertEqual(name, "quobble-0.1.0-cp36-abi3-linux_x86_64.whl")
        with zipfile.ZipFile(os.path.join(self.folder, name)) as wheel:
            module = wheel.read("quobble.abi3.so")
        self.assertIsNone(target.built_module_problem(module, "Linux", "x86_64", {}, BuiltModuleTest.GLIBC))

    def test_musl_named_by_cxx_is_refused_under_glibc(self):
        os.environ["CXX"] = "%s --target=x86_64-linux-musl" % os.path.join(binaries.REPO, "cmake", "zig", "c++")
        with self.assertRaises(RuntimeError) as caught:
            hooks.build_wheel(self.folder, {"build-dir": os.path.join(self.folder, "build")})
        self.assertEqual(str(caught.exception),
                         "the build made quobble for x86_64 Linux with musl, but this interpreter runs on x86_64 "
                         "Linux with glibc" + BuiltModuleTest.REMEDY)
        self.assertEqual(os.listdir(self.folder), ["build"])


if __name__ == "__main__":
    unittest.main()
