"""Installs quobble into a fresh virtual environment of one interpreter and
runs the Python test suite (tests/python) against the installed module.

  install_test.py PYTHON source   pip install . in a clean copy of the source tree
  install_test.py PYTHON sdist    pip install of the sdist in --dist
  install_test.py PYTHON wheel    the manylinux2014 wheel in --dist for PYTHON's
                                  ABI (CPython's stable ABI, or that PyPy's) and
                                  machine (x86_64, aarch64)

pip reaches no package index (PIP_NO_INDEX), reads no configuration file and
sees no PIP_* setting of the caller: what is installed comes from here only.

What old pips need, as README.md tells users:
  - pip before 19.0 (CPython 3.6 comes with 18.1) runs no build backend and
    cannot set up an isolated build offline: it gets --no-build-isolation
    and builds through setup.py, which hands over to the same backend.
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
import quobble_build  # noqa: E402

PIP_WITH_BUILD_BACKENDS = (19, 0)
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


def copy_source_tree(target):
    for name in quobble_build.source_files():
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
    wheel_file = os.path.join(site_packages, "quobble-%s.dist-info" % quobble_build.VERSION, "WHEEL")
    with open(wheel_file, encoding="utf-8") as lines:
        return [line.split(":", 1)[1].strip() for line in lines if line.startswith("Tag:")]


def interpreter_machine(python, env):
    """The machine that `python` runs on, as platform tags name it."""
    return subprocess.check_output([python, "-c", "import platform; print(platform.machine())"],
                                   env=env, universal_newlines=True).strip()


def check_tags_are_true(tags, module, machine):
    """A manylinux tag must hold for the installed file; a plain linux tag is
    what the build of a newer glibc must get. Either names `machine`."""
    platforms = {tag.split("-")[2] for tag in tags}
    versions = {version for library, version in binaries.elf_required_versions(module)}
    glibc = sorted(tuple(int(n) for n in v[6:].split(".")) for v in versions if v.startswith("GLIBC_2"))
    if platforms == {"manylinux_2_17_" + machine, "manylinux2014_" + machine}:
        check(glibc[-1] <= (2, 17), "tagged manylinux2014 but needs GLIBC_%s" % ".".join(map(str, glibc[-1])))
    else:
        check(platforms == {"linux_" + machine}, "unexpected tags %s" % tags)
        check(glibc[-1] > (2, 17), "a plain linux tag on a module that meets manylinux2014")
    say("wheel tags %s, module needs glibc %s" % (", ".join(tags), ".".join(map(str, glibc[-1]))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("python")
    parser.add_argument("mode", choices=["source", "sdist", "wheel"])
    parser.add_argument("--dist", required=True, help="folder that scripts/build-wheels filled")
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="quobble-install-")
    env = clean_env(work)
    try:
        venv = os.path.join(work, "venv")
        run([options.python, "-m", "venv", venv], env)
        python = os.path.join(venv, "bin", "python")
        pip = pip_version(python, env)
        machine = interpreter_machine(python, env)
        old_pip_flags = [] if pip >= PIP_WITH_BUILD_BACKENDS else ["--no-build-isolation"]
        if old_pip_flags:
            say("pip %d.%d runs no build backend: --no-build-isolation, through setup.py" % pip)

        if options.mode == "source":
            # A comma, a space and a letter beyond ASCII: the path reaches
            # the compiler and the linker.
            source = os.path.join(work, "source, d\u00e9j\u00e0 vu")
            copy_source_tree(source)
            run([python, "-m", "pip", "install"] + old_pip_flags + ["."], env, cwd=source)
        elif options.mode == "sdist":
            sdist = os.path.join(options.dist, "quobble-%s.tar.gz" % quobble_build.VERSION)
            run([python, "-m", "pip", "install"] + old_pip_flags + [sdist], env)
        else:
            tags = quobble_build.interpreter_tags(extension_suffix(python, env))
            wheel, = glob.glob(os.path.join(options.dist, "quobble-*-%s-*.manylinux2014_%s.whl" % (tags, machine)))
            if pip >= PIP_WITH_MANYLINUX2014:
                run([python, "-m", "pip", "install", wheel], env)
            else:
                site_packages = installed_site_packages(python, env)
                say("pip %d.%d predates the manylinux2014 tag: unpacking %s into %s"
                    % (pip + (os.path.basename(wheel), site_packages)))
                with zipfile.ZipFile(wheel) as archive:
                    archive.extractall(site_packages)

        module, site_packages = installed_facts(python, env)
        say("module under test: " + module)
        check(os.path.dirname(module) == site_packages, "%s is not in %s" % (module, site_packages))
        for stub in quobble_build.STUB_PATHS:
            check(os.path.isfile(os.path.join(site_packages, stub)), stub + " is not installed")
        check_tags_are_true(wheel_tags(site_packages), module, machine)

        tests = os.path.join(binaries.REPO, "tests", "python")
        run([python, "-m", "unittest", "discover", "-s", tests, "-t", tests], env, cwd=work)

        run([python, "-m", "pip", "uninstall", "-y", "quobble"], env)
        left = sorted(name for name in os.listdir(site_packages) if "quobble" in name)
        check(not left, "left behind after uninstalling: %s" % left)
        say("passed")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def extension_suffix(python, env):
    """The file name ending of the module that `python` loads."""
    code = "import sys; sys.path.insert(0, %r); import quobble_build; print(quobble_build.default_extension_suffix())"
    return subprocess.check_output([python, "-c", code % os.path.join(binaries.REPO, "build_backend")],
                                   env=env, universal_newlines=True).strip()


def installed_site_packages(python, env):
    return subprocess.check_output([python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                                   env=env, universal_newlines=True).strip()


if __name__ == "__main__":
    main()
