"""Installs quobble into a fresh virtual environment of one interpreter and
runs the Python test suite (tests/python) against the installed module.

  install_test.py PYTHON source   pip install . in a clean copy of the source tree
  install_test.py PYTHON sdist    pip install of the sdist in --dist
  install_test.py PYTHON wheel    the manylinux2014 wheel in --dist that pip
                                  picks for PYTHON among those of its ABI
                                  (CPython's stable ABI, or that PyPy's): the
                                  one of PYTHON's machine (platform.machine())
  install_test.py PYTHON wheel-abi3t
                                  the manylinux2014 wheel of the abi3t binary
                                  in --dist for PYTHON's machine (PYTHON: a
                                  CPython 3.15 or later)
  install_test.py PYTHON editable pip install -e . in a clean copy of the source
                                  tree; then a change to that copy, rebuilt
                                  with `cmake --build` alone, must be what
                                  the interpreter imports

--pip-wheel PATH installs that pip into the virtual environment first, for a
pip that no interpreter here comes with (pip 19.2.3, which CPython 3.8.0
bundles, from pyenv's Python 2.7).

pip reaches no package index (PIP_NO_INDEX), reads no configuration file and
sees no PIP_* setting of the caller: what is installed comes from here only.

What old pips need, as README.md tells users:
  - pip before 19.0 (CPython 3.6 comes with 18.1) runs no build backend and
    cannot set up an isolated build offline: it gets --no-build-isolation
    and builds through setup.py, which hands over to the same backend.
  - pip 19.x runs build backends but reads no backend-path: it gets
    PYTHONPATH=build_backend (relative, so it names the folder of the tree
    being built) and --no-build-isolation, which keeps PYTHONPATH.
  - pip before 21.3 has no editable backends: for -e it runs setup.py
    develop, and gets --no-build-isolation, without which it wants
    setuptools in the isolated build.
  - pip before 19.3 does not know the manylinux2014 tag: the wheel is
    unpacked into site-packages instead, as installing it would.
Afterwards pip uninstalls it, which must leave no file behind (the wheel's
RECORD is complete).
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import binaries

sys.path.insert(0, os.path.join(binaries.REPO, "build_backend"))
from quobble_build.metadata import VERSION  # noqa: E402
from quobble_build.sdist import source_files  # noqa: E402
from quobble_build.wheel import STUB_PATHS  # noqa: E402

# The interpreter and ABI tags of the wheel that each interpreter takes, and
# the build folder of its editable install in the clone, by the facts that
# the interpreter gives of itself: (implementation, Python version, PyPy
# version, machine). Every CPython takes the stable ABI's.
CPYTHON_ABI = ("cp36-abi3", "build/editable-abi3")
# The wheel of the abi3t binary, for CPython 3.15 and later with and without
# the GIL: the interpreter and ABI tags of its name (a compressed set), the
# ones that its WHEEL file lists, and the module's file name.
ABI3T_WHEEL = ("cp315-abi3.abi3t", {"cp315-abi3", "cp315-abi3t"}, "quobble.abi3t.so")
PYPY_ABIS = {
    ("3.9", "7.3", "x86_64"): ("pp39-pypy39_pp73", "build/editable-pypy39-pp73-x86_64-linux-gnu"),
    ("3.11", "8.0", "x86_64"): ("pp311-pypy311_pp80", "build/editable-pypy311-pp80-x86_64-linux-gnu"),
}

PIP_WITH_BUILD_BACKENDS = (19, 0)
PIP_WITH_BACKEND_PATH = (20, 0)
PIP_WITH_EDITABLE_BACKENDS = (21, 3)
PIP_WITH_MANYLINUX2014 = (19, 3)


def say(text):
    print("install_test: " + text, flush=True)


def check(condition, message):
    if not condition:
        sys.exit("install_test: FAILED: " + message)


def run(command, env, cwd=None):
    say("$ " + " ".join(command))
    subprocess.run(command, env=env, cwd=cwd, check=True)


def clean_env(work):
    env = {name: value for name, value in os.environ.items()
           if not name.startswith("PIP_") and name not in ("QUOBBLE_MODULE_DIR", "PYTHONPATH")}
    # A cache of its own, so that no wheel built by an earlier run is reused.
    env.update(PIP_CONFIG_FILE=os.devnull, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
               PIP_CACHE_DIR=os.path.join(work, "pip-cache"), PYTHONDONTWRITEBYTECODE="1")
    return env


def pip_version(python, env):
    output = subprocess.check_output([python, "-m", "pip", "--version"], env=env, universal_newlines=True)
    say(output.strip())
    return tuple(int(part) for part in re.match(r"pip (\d+)\.(\d+)", output).groups())


def old_pip_route(pip, editable):
    """The flags and environment that README.md gives for `pip`, a version
    tuple: none for a pip that needs none."""
    backend_on_path = PIP_WITH_BUILD_BACKENDS <= pip < PIP_WITH_BACKEND_PATH
    no_isolation = (pip < PIP_WITH_BUILD_BACKENDS or backend_on_path
                    or (editable and pip < PIP_WITH_EDITABLE_BACKENDS))
    flags = ["--no-build-isolation"] if no_isolation else []
    extra_env = {"PYTHONPATH": "build_backend"} if backend_on_path else {}
    if flags or extra_env:
        say("pip %d.%d: %s" % (pip + (" ".join(["%s=%s" % item for item in extra_env.items()] + flags),)))
    return flags, extra_env


def copy_source_tree(target):
    for name in source_files():
        destination = os.path.join(target, name)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copy2(os.path.join(binaries.REPO, name), destination)


def installed_facts(python, env):
    code = ("import json, os, sysconfig, quobble; "
            "print(json.dumps([os.path.realpath(quobble.__file__), "
            "os.path.realpath(sysconfig.get_path('platlib'))]))")
    output = subprocess.check_output([python, "-c", code], env=env, cwd=tempfile.gettempdir(),
                                     universal_newlines=True)
    return json.loads(output)


def wheel_tags(site_packages):
    wheel_file = os.path.join(site_packages, "quobble-%s.dist-info" % VERSION, "WHEEL")
    with open(wheel_file, encoding="utf-8") as lines:
        return [line.split(":", 1)[1].strip() for line in lines if line.startswith("Tag:")]


def interpreter_machine(python, env):
    """The machine that `python` runs on, as platform tags name it."""
    return subprocess.check_output([python, "-c", "import platform; print(platform.machine())"],
                                   env=env, universal_newlines=True).strip()


def expected_abi(python, env, machine):
    """The wheel tags and editable build folder (PYPY_ABIS) of `python`."""
    code = ("import sys; print(sys.implementation.name, '%d.%d' % sys.version_info[:2], "
            "'%d.%d' % sys.pypy_version_info[:2] if hasattr(sys, 'pypy_version_info') else '-')")
    implementation, version, pypy_version = subprocess.check_output(
        [python, "-c", code], env=env, universal_newlines=True).split()
    if implementation == "cpython":
        return CPYTHON_ABI
    key = (version, pypy_version, machine)
    check(key in PYPY_ABIS, "no expected tags for PyPy %s (Python %s) on %s: add them to PYPY_ABIS" % (
        pypy_version, version, machine))
    return PYPY_ABIS[key]


def check_tags_are_true(tags, module, machine, released, interpreter_tags):
    """A released wheel carries the manylinux tags, which must hold for the
    installed file; what the backend built here carries this machine's plain
    tag, since it needs this machine's C library. Either names `machine`,
    and each interpreter and ABI of the set `interpreter_tags`."""
    check({tag.rsplit("-", 1)[0] for tag in tags} == interpreter_tags,
          "tags %s, not for %s" % (tags, interpreter_tags))
    platforms = {tag.split("-")[2] for tag in tags}
    versions = {version for library, version in binaries.elf_required_versions(module)}
    glibc = sorted(tuple(int(n) for n in v[6:].split(".")) for v in versions if v.startswith("GLIBC_2"))
    if released:
        check(platforms == {"manylinux_2_17_" + machine, "manylinux2014_" + machine}, "unexpected tags %s" % tags)
        check(glibc[-1] <= (2, 17), "tagged manylinux2014 but needs GLIBC_%s" % ".".join(map(str, glibc[-1])))
    else:
        check(platforms == {"linux_" + machine}, "unexpected tags %s" % tags)
    say("wheel tags %s, module needs glibc %s" % (", ".join(tags), ".".join(map(str, glibc[-1]))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("python")
    parser.add_argument("mode", choices=["source", "sdist", "wheel", "wheel-abi3t", "editable"])
    parser.add_argument("--dist", required=True, help="folder that scripts/build-wheels filled")
    parser.add_argument("--pip-wheel", help="a pip wheel to install into the virtual environment first")
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="quobble-install-")
    env = clean_env(work)
    try:
        venv = os.path.join(work, "venv")
        run([options.python, "-m", "venv", venv], env)
        python = os.path.join(venv, "bin", "python")
        if options.pip_wheel:
            run([python, "-m", "pip", "install", "--force-reinstall", options.pip_wheel], env)
        pip = pip_version(python, env)
        machine = interpreter_machine(python, env)
        interpreter_tags, editable_folder = expected_abi(python, env, machine)
        installed_tags, module_name = {interpreter_tags}, None
        if options.mode == "wheel-abi3t":
            interpreter_tags, installed_tags, module_name = ABI3T_WHEEL
        old_pip_flags, old_pip_env = old_pip_route(pip, options.mode == "editable")
        pip_env = dict(env, **old_pip_env)
        # A comma, a space, a letter beyond ASCII and a "$": the path
        # reaches the compiler and the linker, through make.
        source = os.path.join(work, "source, d\u00e9j\u00e0 vu $HOME")

        if options.mode in ("source", "editable"):
            check_unbuildable_paths_refused(python, pip, old_pip_flags, pip_env, env, work,
                                            options.mode == "editable")
            copy_source_tree(source)
            editable = ["-e"] if options.mode == "editable" else []
            run([python, "-m", "pip", "install"] + old_pip_flags + editable + ["."], pip_env, cwd=source)
        elif options.mode == "sdist":
            sdist = os.path.join(options.dist, "quobble-%s.tar.gz" % VERSION)
            run([python, "-m", "pip", "install"] + old_pip_flags + [sdist], pip_env)
        else:
            if pip >= PIP_WITH_MANYLINUX2014:
                # pip chooses among the wheels of every machine and C
                # library: the tags are then checked to name this machine.
                offered = os.path.join(work, "offered-wheels")
                os.mkdir(offered)
                for wheel in glob.glob(os.path.join(options.dist, "quobble-%s-%s-*.whl"
                                                    % (VERSION, interpreter_tags))):
                    shutil.copy(wheel, offered)
                say("pip chooses among " + ", ".join(sorted(os.listdir(offered))))
                run([python, "-m", "pip", "install", "--only-binary", ":all:", "--find-links", offered,
                     "quobble==" + VERSION], env)
            else:
                say("the wheel for %s on %s" % (interpreter_tags, machine))
                wheel, = glob.glob(os.path.join(options.dist, "quobble-*-%s-*.manylinux2014_%s.whl"
                                                % (interpreter_tags, machine)))
                site_packages = installed_site_packages(python, env)
                say("pip %d.%d predates the manylinux2014 tag: unpacking %s into %s"
                    % (pip + (os.path.basename(wheel), site_packages)))
                with zipfile.ZipFile(wheel) as archive:
                    archive.extractall(site_packages)

        module, site_packages = installed_facts(python, env)
        say("module under test: " + module)
        if options.mode == "editable":
            build_dir = os.path.realpath(os.path.join(source, editable_folder))
            check(os.path.dirname(module) == build_dir, "%s is not in %s" % (module, build_dir))
        else:
            check(os.path.dirname(module) == site_packages, "%s is not in %s" % (module, site_packages))
        if module_name:
            check(os.path.basename(module) == module_name, "%s is not %s" % (module, module_name))
        for stub in STUB_PATHS:
            check(os.path.isfile(os.path.join(site_packages, stub)), stub + " is not installed")
        check_tags_are_true(wheel_tags(site_packages), module, machine, options.mode.startswith("wheel"),
                            installed_tags)

        tests = os.path.join(binaries.REPO, "tests", "python")
        run([python, "-m", "unittest", "discover", "-s", tests, "-t", tests], env, cwd=work)
        if options.mode == "editable":
            check_rebuild_is_seen(python, env, source, build_dir)

        run([python, "-m", "pip", "uninstall", "-y", "quobble"], env)
        left = sorted(name for name in os.listdir(site_packages) if "quobble" in name)
        check(not left, "left behind after uninstalling: %s" % left)
        say("passed")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_unbuildable_paths_refused(python, pip, pip_flags, pip_env, env, work, editable):
    """A clone, or a build folder, whose path holds a ";" or a '"' stops the
    build with one sentence: the backend's, through pip where pip builds in
    the clone (pip 21.3 and later, or -e; an older pip builds a copy of it
    elsewhere) and when it is called itself; CMake's at configure."""
    pip_builds_in_place = editable or pip >= (21, 3)
    for character in ";\"":
        clone = os.path.join(work, "clone %s here" % character)
        build = os.path.join(work, "build %s here" % character)
        copy_source_tree(clone)
        source_sentence = ("quobble cannot be built from the source folder %s, since CMake or make cannot handle "
                           "the character '%s' in its path: move it to a path without one" % (clone, character))
        build_sentence = ("quobble cannot be built in the build folder %s, since CMake or make cannot handle "
                          "the character '%s' in its path: choose a build folder without one" % (build, character))
        if pip_builds_in_place:
            output = refused([python, "-m", "pip", "install"] + pip_flags + (["-e"] if editable else []) + ["."],
                             pip_env, clone)
            check(source_sentence in output, "pip's output lacks %r:\n%s" % (source_sentence, output))
        else:
            say("pip %d.%d builds a copy of the clone elsewhere: the backend is called here itself" % pip)
        hook = ("import sys; sys.path.insert(0, 'build_backend'); from quobble_build import hooks; "
                "hooks.build_wheel(sys.argv[1], {'build-dir': sys.argv[2]} if sys.argv[2:] else {})")
        for source, build_dir, sentence in [(clone, None, source_sentence),
                                            (os.path.join(work, "source"), build, build_sentence)]:
            if not os.path.isdir(source):
                copy_source_tree(source)
            command = [python, "-c", hook, os.path.join(work, "wheels")] + ([build_dir] if build_dir else [])
            output = refused(command, env, source)
            check(output.rstrip("\n").endswith("\nRuntimeError: " + sentence),
                  "the backend did not end with %r:\n%s" % (sentence, output))
            configured = build_dir or os.path.join(work, "build-%d" % ord(character))
            output = refused(["cmake", "-S", source, "-B", configured], env, work)
            # CMake wraps its messages.
            check(sentence in " ".join(output.split()), "CMake's output lacks %r:\n%s" % (sentence, output))
        say("%s in the clone's path or in the build folder's: refused" % character)
        shutil.rmtree(clone)


def refused(command, env, cwd):
    """The output of `command`, which must fail."""
    say("$ " + " ".join(command) + " (must fail)")
    result = subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True)
    check(result.returncode != 0, "succeeded:\n" + result.stdout)
    return result.stdout


# The start of sum_as_string's docstring in the C++ source, as written there.
DOCSTRING_START = r'"sum_as_string(a, b)\n--\n\n'


def check_rebuild_is_seen(python, env, source, build_dir):
    """Changes the docstring of sum_as_string in the copy of the source, runs
    what the backend tells users to run after a change, and requires a new
    interpreter to see the new docstring."""
    module_source = os.path.join(source, "src", "module", "module.cpp")
    with open(module_source, encoding="utf-8") as text:
        code = text.read()
    check(code.count(DOCSTRING_START) == 1, "%s holds no %s" % (module_source, DOCSTRING_START))
    with open(module_source, "w", encoding="utf-8") as text:
        text.write(code.replace(DOCSTRING_START, DOCSTRING_START + "Rebuilt in place. "))
    run(["cmake", "--build", build_dir], env)
    doc = subprocess.check_output([python, "-c", "import quobble; print(quobble.sum_as_string.__doc__)"],
                                  env=env, cwd=tempfile.gettempdir(), universal_newlines=True)
    check(doc.startswith("Rebuilt in place. "), "the rebuilt module is not imported: %r" % doc)
    say("after cmake --build, the changed module is imported")


def installed_site_packages(python, env):
    return subprocess.check_output([python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                                   env=env, universal_newlines=True).strip()


if __name__ == "__main__":
    main()
