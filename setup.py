"""For pip older than 19.0, such as the pip 18.1 that comes with
CPython 3.6, and for `pip install -e .` with pip before 21.3: such a pip
knows no build backend, or no editable one, and runs setup.py instead. It
must be told `--no-build-isolation`: pip 18.1 cannot set up an isolated
build without downloading, and later ones want setuptools in it. pip 19.x
also needs `PYTHONPATH=build_backend` to find the backend, since it reads no
`backend-path`. Newer pips use the backend in build_backend/ directly and
never run this file.

This is not a setuptools script: it answers the three commands that old pip
gives (egg_info, bdist_wheel and install) through the same backend, so the
module is built by CMake and installed from the same wheel as everywhere
else. `develop`, which old pip runs for `pip install -e .`, installs the
backend's editable wheel the same way.
"""

import argparse
import os
import site
import sys
import sysconfig
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "build_backend"))
from quobble_build import hooks  # noqa: E402
from quobble_build.metadata import NAME, metadata_text  # noqa: E402


def egg_info(arguments):
    parser = argparse.ArgumentParser(prog="setup.py egg_info")
    parser.add_argument("--egg-base", "-e", default=".")
    options = parser.parse_args(arguments)
    target = os.path.join(options.egg_base, NAME + ".egg-info")
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, "PKG-INFO"), "w", encoding="utf-8") as metadata:
        metadata.write(metadata_text())


def bdist_wheel(arguments):
    parser = argparse.ArgumentParser(prog="setup.py bdist_wheel")
    parser.add_argument("--dist-dir", "-d", default="dist")
    options = parser.parse_args(arguments)
    hooks.build_wheel(options.dist_dir)


def _target_folder(options):
    if options.user:
        folder = site.getusersitepackages()
    elif options.home:
        folder = os.path.join(options.home, "lib", "python")
    elif options.prefix:
        folder = sysconfig.get_path("platlib", vars={"base": options.prefix, "platbase": options.prefix})
    else:
        folder = sysconfig.get_path("platlib")
    if options.root:
        folder = os.path.join(options.root, os.path.abspath(folder).lstrip(os.sep))
    return folder


def install_parser():
    parser = argparse.ArgumentParser(prog="setup.py install")
    parser.add_argument("--record")
    parser.add_argument("--root")
    parser.add_argument("--prefix")
    parser.add_argument("--home")
    parser.add_argument("--user", action="store_true")
    # Meaningful to setuptools only: a wheel's files are installed as they are.
    for ignored in ["--single-version-externally-managed", "--compile", "--no-compile"]:
        parser.add_argument(ignored, action="store_true")
    parser.add_argument("--install-headers")
    # develop's: the wheel has no dependencies to leave out.
    parser.add_argument("--no-deps", action="store_true")
    return parser


def install(arguments, build=hooks.build_wheel):
    """Builds the wheel and unpacks it into site-packages (or where the
    options say), with its .dist-info and RECORD, as installing the wheel
    would."""
    options = install_parser().parse_args(arguments)
    target = _target_folder(options)
    with tempfile.TemporaryDirectory(prefix="quobble-wheel-") as wheel_folder:
        wheel_name = build(wheel_folder)
        with zipfile.ZipFile(os.path.join(wheel_folder, wheel_name)) as wheel:
            installed = []
            for entry in wheel.infolist():
                path = os.path.join(target, *entry.filename.split("/"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as out:
                    out.write(wheel.read(entry))
                os.chmod(path, (entry.external_attr >> 16) & 0o777 or 0o644)
                installed.append(path)
    if options.record:
        with open(options.record, "w", encoding="utf-8") as record:
            for path in installed:
                if options.root:
                    path = os.sep + os.path.relpath(path, options.root)
                record.write(path + "\n")


def develop(arguments):
    install(arguments, build=hooks.build_editable)


COMMANDS = {"egg_info": egg_info, "bdist_wheel": bdist_wheel, "install": install, "develop": develop}


def main(arguments):
    # Options before the command (pip gives --no-user-cfg) concern
    # setuptools only.
    while arguments and arguments[0].startswith("-"):
        arguments = arguments[1:]
    if not arguments or arguments[0] not in COMMANDS:
        sys.exit("setup.py: this file serves old pip only; build with `pip install .` "
                 "(commands: %s)" % ", ".join(sorted(COMMANDS)))
    COMMANDS[arguments[0]](arguments[1:])


if __name__ == "__main__":
    main(sys.argv[1:])
