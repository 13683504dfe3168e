"""What the packaging tests read from built files and headers, through the
system's own tools (binutils and the C preprocessor), independently of the
ELF reader of the wheel command's release checks (build_backend/quobble_build/release_checks.py);
and the small libraries they build with the system's compiler to read."""

import glob
import os
import re
import subprocess
import tempfile

# The oldest CPython the wheels claim, as Py_LIMITED_API spells it.
LIMITED_API = "0x03060000"


def _output(command):
    return subprocess.check_output(command, universal_newlines=True)


def stable_abi_declarations(include_dir, limited_api=LIMITED_API, abi3t=False):
    """The functions and data that the CPython headers in `include_dir`
    declare with Py_LIMITED_API set to `limited_api` (by default 3.6) and,
    for `abi3t`, Py_TARGET_ABI3T set to the same: {name: "function" or
    "data"}."""
    source = '#include <Python.h>\n'
    target = ["-DPy_TARGET_ABI3T=" + limited_api] if abi3t else []
    with tempfile.TemporaryDirectory() as shim:
        text = subprocess.run(
            ["g++", "-E", "-P", "-x", "c", "-", "-I", include_dir] + _multiarch_includes(include_dir, shim) +
            ["-DPy_LIMITED_API=" + limited_api] + target +
            # Marks every declaration that the headers make through their export macros.
            ["-DPyAPI_FUNC(RTYPE)=__quobble_function RTYPE",
             "-DPyAPI_DATA(RTYPE)=extern __quobble_data RTYPE"],
            input=source, stdout=subprocess.PIPE, universal_newlines=True, check=True).stdout
    declared = {}
    for name in re.findall(r"__quobble_function\b[^;{(]*?\b(\w+)\s*\(", text):
        declared[name] = "function"
    for name in re.findall(r"__quobble_data\b[^;]*?\b(\w+)\s*(?:\[[^\]]*\]\s*)?;", text):
        declared[name] = "data"
    return declared


def _multiarch_includes(include_dir, shim):
    """Debian's pyconfig.h beside Python.h includes the machine's own one by
    a path from /usr/include (x86_64-linux-gnu/python3.15/pyconfig.h). For
    headers of another Debian root, links in the folder `shim` give those
    paths, as the build's do, without the root's C library headers: the
    -I options that find them (none for the system's own headers)."""
    name = os.path.basename(os.path.normpath(include_dir))
    found = glob.glob(os.path.join(include_dir, os.pardir, "*-linux-gnu", name, "pyconfig.h"))
    if not found or os.path.realpath(include_dir).startswith("/usr/include/"):
        return []
    for pyconfig in found:
        machine_dir = os.path.dirname(pyconfig)
        machine = os.path.basename(os.path.dirname(machine_dir))
        os.makedirs(os.path.join(shim, machine))
        os.symlink(os.path.realpath(machine_dir), os.path.join(shim, machine, name))
    return ["-I", shim]


def _stable_abi_entries(path):
    """(name, "function" or "data", marked PRIVATE) for each line of
    cmake/stable_abi.txt. Raises ValueError on a line that is not `Name`,
    `Name DATA`, `Name PRIVATE` or `Name DATA PRIVATE`."""
    with open(path, encoding="ascii") as lines:
        for number, line in enumerate(lines, 1):
            match = re.match(r"([A-Za-z_]\w*)( DATA)?( PRIVATE)?\n$", line)
            if not match:
                raise ValueError("%s:%d: %r is not `Name [DATA] [PRIVATE]`" % (path, number, line))
            yield match.group(1), "data" if match.group(2) else "function", bool(match.group(3))


def read_stable_abi_list(path):
    """cmake/stable_abi.txt: {name: "function" or "data"}."""
    return {name: kind for name, kind, _ in _stable_abi_entries(path)}


def read_run_time_names(path):
    """The names that cmake/stable_abi.txt marks PRIVATE: kept out of the
    python3.dll import library, the Windows module looks them up at run time."""
    return {name for name, _, private in _stable_abi_entries(path) if private}


def elf_symbols(path):
    """The dynamic symbols of an ELF file: (defined names, undefined names
    that are not weak, mapped to their version or None)."""
    defined = set()
    undefined = {}
    for line in _output(["nm", "-D", path]).splitlines():
        fields = line.split()
        kind, symbol = fields[-2], fields[-1]
        name, _, version = symbol.partition("@")
        if kind == "U":
            undefined[name] = version.lstrip("@") or None
        elif kind not in ("w", "v"):
            defined.add(name)
    return defined, undefined


def elf_needed(path):
    """The DT_NEEDED entries of an ELF file."""
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", _output(["readelf", "-d", "-W", path]))


def elf_load_alignments(path):
    """The alignment of each loadable segment (PT_LOAD) of an ELF file."""
    return [int(alignment, 16) for alignment in
            re.findall(r"^\s*LOAD\s.*\s0x([0-9a-f]+)$", _output(["readelf", "-l", "-W", path]), re.MULTILINE)]


def elf_version_needs(path):
    """[(library, version name, weak)] that an ELF file requires, from
    .gnu.version_r, in readelf's order."""
    needs = []
    library = None
    for line in _output(["readelf", "-V", "-W", path]).splitlines():
        file_match = re.search(r"File: (\S+)\s+Cnt:", line)
        if file_match:
            library = file_match.group(1)
        name_match = re.search(r"Name: (\S+)\s+Flags: (.*?)\s+Version:", line)
        if name_match and library:
            needs.append((library, name_match.group(1), "WEAK" in name_match.group(2).split()))
    return needs


def elf_required_versions(path):
    """{(library, version name)} that an ELF file requires, from .gnu.version_r."""
    return {(library, version) for library, version, _ in elf_version_needs(path)}


def pe_sections(path):
    """{name: (address, size, content or None, flags)} of the sections of a
    Windows PE file, as objdump lists them; content for those that have it
    in the file."""
    with open(path, "rb") as image:
        data = image.read()
    sections = {}
    lines = _output(["objdump", "-h", path]).splitlines()
    for line, following in zip(lines, lines[1:]):
        row = re.match(r"\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s", line)
        if row:
            name, size, address, offset = row.group(1), int(row.group(2), 16), int(row.group(3), 16), \
                int(row.group(4), 16)
            flags = {flag.strip() for flag in following.split(",")}
            content = data[offset:offset + size] if "CONTENTS" in flags else None
            sections[name] = (address, size, content, flags)
    return sections


def pe_file_flags(path):
    """The BFD flags that objdump -f names for a file (HAS_SYMS, HAS_DEBUG, ...)."""
    text = _output(["objdump", "-f", path])
    return set(re.search(r"flags 0x[0-9a-f]+:\n(.*)", text).group(1).replace(",", " ").split())


def pe_imports(path):
    """{dll name (lower case): [imported names]} of a Windows PE file."""
    imports = {}
    current = None
    for line in _output(["objdump", "-p", path]).splitlines():
        dll = re.match(r"\s*DLL Name: (\S+)", line)
        if dll:
            current = imports.setdefault(dll.group(1).lower(), [])
            continue
        entry = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)$", line)
        if current is not None and entry:
            current.append(entry.group(1))
        elif current is not None and not line.strip():
            current = None
    return imports


def pe_exports(path):
    """The names that a Windows PE file exports."""
    text = _output(["objdump", "-p", path])
    table = text.partition("[Ordinal/Name Pointer] Table")[2]
    return re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", table.split("\n\n")[0], re.MULTILINE)


def pe_machine(path):
    return re.search(r"file format (\S+)", _output(["objdump", "-f", path])).group(1)


def linux_python_imports(path):
    """The interpreter's names that an ELF module needs: its undefined
    symbols that carry no version (the C library's all do)."""
    _, undefined = elf_symbols(path)
    return {name for name, version in undefined.items() if version is None}


REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))


def build_library(folder, name, source, *flags):
    """Compiles the C `source` with g++ into the shared object `name` in
    `folder`; returns its path."""
    with open(os.path.join(folder, name + ".c"), "w") as out:
        out.write(source)
    library = os.path.join(folder, name)
    subprocess.run(["g++", "-x", "c", "-shared", "-fPIC", "-o", library, os.path.join(folder, name + ".c")]
                   + list(flags), check=True)
    return library
