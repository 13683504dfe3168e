"""The editable install (PEP 660): the module stays in its build folder,
which the wheel's .pth file puts on sys.path, so that the interpreter
imports what the last build made there. The stub is installed as a copy,
as from the wheel."""

import os
import shlex
import sys

from . import cmake, metadata, settings, target, wheel

EDITABLE_PTH = "_quobble_editable.pth"


def editable_build_dir(extension_suffix):
    """The build folder of an editable install, one per ABI: build/editable-abi3,
    build/editable-pypy39-pp73-x86_64-linux-gnu."""
    return os.path.join(metadata.ROOT, "build", "editable-" + extension_suffix[1:-len(".so")])


def write_editable_wheel(wheel_directory, config_settings=None):
    """Builds the module in its build folder (build/editable-<ABI> unless
    the build-dir setting names another) and writes the wheel that points
    there; returns the wheel's file name."""
    checked = settings.build_settings(config_settings)
    if checked.row is not None:
        raise RuntimeError("the target setting builds a shipped wheel; an editable install builds for this "
                           "interpreter, so leave it out")
    suffix = checked.extension_suffix
    build_dir = os.path.abspath(checked.build_dir or editable_build_dir(suffix))
    config = dict(config_settings or {}, **{"build-dir": build_dir, "extension-suffix": suffix})
    module, module_name = cmake.build_module(config)
    sys.stderr.write("quobble_build: editable install of %s; after a change to the source, "
                     "rebuild it with: cmake --build %s\n"
                     % (os.path.join(build_dir, module_name), shlex.quote(build_dir)))
    # An import line rather than the bare path: the interpreter reads .pth
    # files in the locale's encoding (ASCII in the C locale before 3.7), and
    # ascii() spells any folder name in ASCII.
    pth = "import sys; sys.path.append(%s)\n" % ascii(build_dir)
    return wheel.write_wheel(wheel_directory, target.platform_tags(), EDITABLE_PTH,
                             pth.encode("ascii"), target.interpreter_tags(suffix), 0o644)
