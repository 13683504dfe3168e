#!/usr/bin/env python3
"""Size and import cost of quobble beside the same module written by hand.

For each module file it prints the file's size, its code (the executable
sections), the relocations the loader applies when it maps the file, and
the median time of `import quobble` in a fresh interpreter, as
`-X importtime` reports it (the module's cumulative line: finding the file,
loading it and running its initialisation). The reference is
sum_reference.c built as the whole module's hand-written twin: the same two
functions under the same names, in plain C against the same limited API,
compiled at run time with `cc -O2` against this interpreter's headers.

Every file is measured as it is installed: a copy without debug
information (objcopy --strip-debug, as `pip install .` links it; the
wheel's module has none), named quobble.abi3.so in a folder of its own.
The rounds are interleaved, each in a rotated order, so that every module
sees the same load of the machine.

Usage: bench_import.py [--root=ROOT] [LABEL=PATH ...]; without modules, the
g++ build (build/quobble.abi3.so) and, where scripts/build-wheels has made
it, the manylinux wheel's module (build/wheels/manylinux_x86_64/quobble.abi3.so).
With --root, the imports run in the interpreter of another Debian root
(/usr/bin/python3 there, by tests/roots/run-in-root, which needs root): the
root that scripts/bullseye-root makes has glibc 2.31, where the interpreter
has loaded libpthread.so.0 and libdl.so.2 before any module. The files are
still prepared and measured here.

Environment: QUOBBLE_MODULE_DIR (directory holding the g++ build's
quobble.abi3.so; default build/ at the repository root), CC (compiler;
default cc), BENCH_ROUNDS (interleaved rounds; default 200). Needs CPython 3.7 or later (-X importtime), and binutils for
the code size and the relocations.
"""

from __future__ import print_function

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

from bench_sum import HERE, LIMITED_API, MODULE_DIR, REFERENCE_SOURCE, find_compiler, python_include_dir

ROOT = os.path.join(HERE, os.pardir)
RUN_IN_ROOT = os.path.join(ROOT, "tests", "roots", "run-in-root")
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "200"))
DEFAULT_MODULES = [
    ("g++ build", os.path.join(MODULE_DIR, "quobble.abi3.so")),
    ("manylinux wheel", os.path.join(ROOT, "build", "wheels", "manylinux_x86_64", "quobble.abi3.so")),
]
REFERENCE = "hand-written C"


def build_reference(folder):
    output = os.path.join(folder, "quobble.abi3.so")
    command = find_compiler() + [
        "-O2", "-shared", "-fPIC", "-Wall",
        "-DPy_LIMITED_API=" + LIMITED_API,
        "-DSUM_MODULE=quobble", "-DSUM_NAME=sum_as_string", "-DREFERENCE_GAME",
        "-I", python_include_dir(), REFERENCE_SOURCE, "-o", output,
    ]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.stdout.write(result.stdout.decode("utf-8", "replace"))
        sys.exit("bench_import: building the reference failed: %s" % " ".join(command))
    return output


def installed_copy(path, folder):
    """The module in `folder` under the name the interpreter imports,
    without debug information."""
    os.mkdir(folder)
    copy = os.path.join(folder, "quobble.abi3.so")
    if shutil.which("objcopy") and ".debug_" in subprocess.run(
            ["readelf", "-SW", path], stdout=subprocess.PIPE, universal_newlines=True).stdout:
        subprocess.check_call(["objcopy", "--strip-debug", path, copy])
    else:
        shutil.copyfile(path, copy)
    return copy


def code_and_relocations(path):
    """(bytes of executable sections, relocation entries), or (None, None)
    without readelf."""
    if not shutil.which("readelf"):
        return None, None
    listing = subprocess.run(["readelf", "-SW", path], stdout=subprocess.PIPE,
                             universal_newlines=True, check=True).stdout
    code = relocations = 0
    # [Nr] Name Type Address Off Size ES Flg Lk Inf Al
    row = re.compile(r"^\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+)"
                     r"\s+([A-Za-z]*)\s")
    for line in listing.splitlines():
        match = row.match(line)
        if not match:
            continue
        _, kind, size, entry_size, flags = match.groups()
        if "X" in flags:
            code += int(size, 16)
        if kind in ("RELA", "REL") and int(entry_size, 16):
            relocations += int(size, 16) // int(entry_size, 16)
    return code, relocations


def interpreter_command(debian_root):
    """The command that starts the interpreter to measure: this one, or
    that of `debian_root` (the temporary folders are under /tmp, which
    run-in-root mounts there too)."""
    if debian_root is None:
        return [sys.executable]
    return [RUN_IN_ROOT, debian_root, "--", "/usr/bin/python3"]


def import_microseconds(interpreter, folder):
    """Cumulative -X importtime figure of `import quobble` from `folder`, in
    a fresh interpreter."""
    result = subprocess.run(
        interpreter + ["-X", "importtime", "-c",
                       "import sys; sys.path.insert(0, %r); import quobble" % folder],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if result.returncode != 0:
        sys.exit("bench_import: importing from %s failed:\n%s" % (folder, result.stderr))
    for line in result.stderr.splitlines():
        fields = [field.strip() for field in line.split("|")]
        if len(fields) == 3 and fields[2] == "quobble":
            return int(fields[1])
    sys.exit("bench_import: no import time for quobble in:\n" + result.stderr)


def main():
    if sys.version_info < (3, 7):
        sys.exit("bench_import: -X importtime needs CPython 3.7 or later")
    modules = []
    debian_root = None
    arguments = sys.argv[1:]
    while arguments and arguments[0].startswith("--root"):
        option = arguments.pop(0)
        if option == "--root" and arguments:
            debian_root = arguments.pop(0)
        elif option.startswith("--root="):
            debian_root = option[len("--root="):]
        else:
            sys.exit("bench_import: --root needs a folder")
        if not os.path.isfile(os.path.join(debian_root, "usr", "bin", "python3")):
            sys.exit("bench_import: no /usr/bin/python3 in %s (scripts/bullseye-root makes one)" % debian_root)
    interpreter = interpreter_command(debian_root)
    for argument in arguments:
        label, _, path = argument.rpartition("=")
        modules.append((label or path, path))
    if not modules:
        modules = [(label, path) for label, path in DEFAULT_MODULES if os.path.exists(path)]
    for label, path in modules:
        if not os.path.isfile(path):
            sys.exit("bench_import: no module at %s" % path)
    version = subprocess.run(interpreter + ["-c", "import platform, sys; print(sys.version.split()[0], "
                                            "sys.executable, 'glibc', platform.libc_ver()[1])"],
                             stdout=subprocess.PIPE, universal_newlines=True, check=True).stdout.strip()
    print("Python %s%s" % (version, " in " + debian_root if debian_root else ""))
    workdir = tempfile.mkdtemp(prefix="quobble-bench-import-")
    try:
        folders = []
        for index, (label, path) in enumerate(modules):
            folder = os.path.join(workdir, str(index))
            installed_copy(path, folder)
            folders.append((label, folder))
        reference_folder = os.path.join(workdir, "reference")
        os.mkdir(reference_folder)
        build_reference(reference_folder)
        folders.append((REFERENCE, reference_folder))

        samples = dict((label, []) for label, _ in folders)
        for label, folder in folders:
            import_microseconds(interpreter, folder)  # the file into the page cache
        for round_index in range(ROUNDS):
            shift = round_index % len(folders)
            for label, folder in folders[shift:] + folders[:shift]:
                samples[label].append(import_microseconds(interpreter, folder))

        reference_median = statistics.median(samples[REFERENCE])
        print("import quobble, %d interleaved rounds, each in a fresh interpreter" % ROUNDS)
        header = "%-18s%12s%12s%13s%15s%16s" % ("module", "file bytes", "code bytes", "relocations",
                                               "import (us)", "x hand-written")
        print(header)
        print("-" * len(header))
        for label, folder in folders:
            path = os.path.join(folder, "quobble.abi3.so")
            code, relocations = code_and_relocations(path)
            median = statistics.median(samples[label])
            print("%-18s%12d%12s%13s%15.0f%16.2f" % (
                label, os.path.getsize(path), "-" if code is None else code,
                "-" if relocations is None else relocations, median, median / reference_median))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
