"""The release checks of the shipped wheels (shipped.py's table names one
for each): bytes in, platform tags or problems out. Which modules may
carry the manylinux2014 tags, read from the built ELF file as the loader
reads it; which the musllinux_1_2 tag (musl's C library the one need,
named as musllinux wheels name it); which macOS tag a Mach-O module
carries (its machine and minimum macOS, read from the file, with one
export, one library and a valid signature); and the Windows module's
machine. The tests (tests/packaging) share them; auditwheel agrees with
them.

A build for this machine (`pip install .`) is tagged by target.py; these
tags are given only after the check, since a module made by a cross
compiler says itself what it needs.
"""

import re
import struct

from . import macho, target

# The libraries a manylinux wheel may need: glibc's own, with the loader
# of the module's machine.
C_LIBRARIES = frozenset(["libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1"])
GLIBC_FLOOR = (2, 17)


# ---------------------------------------------------------------- ELF files

SHT_DYNAMIC = 6
SHT_DYNSYM = 11
SHT_GNU_VERNEED = 0x6FFFFFFE
SHT_GNU_VERSYM = 0x6FFFFFFF
DT_NEEDED = 1
EM_X86_64 = 62
EM_AARCH64 = 183
# The machines that the manylinux wheels serve (ELF e_machine): the name in
# the platform tag and glibc's loader there. The tag's machine is the ELF
# header's, so that a cross build is tagged for the machine it runs on.
MACHINES = {
    EM_X86_64: ("x86_64", "ld-linux-x86-64.so.2"),
    EM_AARCH64: ("aarch64", "ld-linux-aarch64.so.1"),
}


def manylinux_tags(machine_name):
    """The platform tags of a manylinux2014 module for `machine_name`."""
    return ["manylinux_2_17_" + machine_name, "manylinux2014_" + machine_name]
VER_FLG_WEAK = 0x2


def _c_string(table, offset):
    end = table.index(b"\0", offset)
    return table[offset:end].decode("ascii", "replace")


def _elf_sections(data):
    """(machine, section headers, contents(section), first(section type)) of
    a 64-bit little-endian ELF file."""
    if data[:4] != b"\x7fELF" or data[4:6] != b"\x02\x01":
        raise ValueError("not a 64-bit little-endian ELF file")
    machine = struct.unpack_from("<H", data, 18)[0]
    shoff = struct.unpack_from("<Q", data, 40)[0]
    shentsize, shnum = struct.unpack_from("<HH", data, 58)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]

    def contents(section):
        return data[section[4]:section[4] + section[5]]

    def first(section_type):
        found = [section for section in sections if section[1] == section_type]
        return found[0] if found else None

    return machine, sections, contents, first


def _version_needs(sections, contents, first):
    """(library, version name, vna_flags, version index) for each entry of
    .gnu.version_r, in file order."""
    needs = []
    verneed = first(SHT_GNU_VERNEED)
    if verneed is None:
        return needs
    names = contents(sections[verneed[6]])
    table = contents(verneed)
    offset = 0
    for _ in range(verneed[7]):
        _, count, library, aux, following = struct.unpack_from("<HHIII", table, offset)
        entry = offset + aux
        for _ in range(count):
            _, flags, index, name, next_aux = struct.unpack_from("<IHHII", table, entry)
            needs.append((_c_string(names, library), _c_string(names, name), flags, index & 0x7FFF))
            entry += next_aux
        offset += following
    return needs


def elf_version_needs(data):
    """The versions that a 64-bit little-endian ELF shared object requires
    of others, from .gnu.version_r, as the loader reads them: (library,
    version name, weak) for each, in file order. The loader refuses the
    object when a library lacks a version it requires, unless that entry is
    weak (VER_FLG_WEAK), whether or not the symbols bound to it are weak."""
    _, sections, contents, first = _elf_sections(data)
    return [(library, version, bool(flags & VER_FLG_WEAK))
            for library, version, flags, _ in _version_needs(sections, contents, first)]


def elf_dependencies(data):
    """What a 64-bit little-endian ELF shared object needs from others.

    Returns (machine, needed, symbols): the e_machine number, the DT_NEEDED
    names, and for each undefined symbol that is not weak, the pair (name,
    version), where version is the required version name ("GLIBC_2.14") or
    None for a symbol that names none.
    """
    machine, sections, contents, first = _elf_sections(data)

    needed = []
    dynamic = first(SHT_DYNAMIC)
    if dynamic is not None:
        names = contents(sections[dynamic[6]])
        table = contents(dynamic)
        for offset in range(0, len(table) - 15, 16):
            tag, value = struct.unpack_from("<qQ", table, offset)
            if tag == DT_NEEDED:
                needed.append(_c_string(names, value))

    # Version index -> version name, from the version needs.
    version_names = {index: version for _, version, _, index in _version_needs(sections, contents, first)}

    symbols = []
    dynsym = first(SHT_DYNSYM)
    versym = first(SHT_GNU_VERSYM)
    if dynsym is not None:
        names = contents(sections[dynsym[6]])
        table = contents(dynsym)
        versions = contents(versym) if versym is not None else b""
        for index in range(1, len(table) // 24):
            name, info, _, shndx = struct.unpack_from("<IBBH", table, index * 24)
            if shndx != 0 or info >> 4 == 2:  # defined here, or weak
                continue
            version = None
            if len(versions) >= 2 * index + 2:
                version = version_names.get(struct.unpack_from("<H", versions, 2 * index)[0] & 0x7FFF)
            symbols.append((_c_string(names, name), version))
    return machine, needed, symbols


def _glibc_version(version_name):
    match = re.match(r"GLIBC_(\d+(?:\.\d+)+)$", version_name or "")
    return tuple(int(part) for part in match.group(1).split(".")) if match else None


def manylinux_problems(data):
    """Why the ELF module in `data` does not meet manylinux2014 (x86_64 or
    aarch64, glibc 2.17 and the C library only); empty when it does."""
    machine, needed, symbols = elf_dependencies(data)
    problems = []
    libraries = C_LIBRARIES
    if machine in MACHINES:
        libraries = C_LIBRARIES | {MACHINES[machine][1]}
    else:
        problems.append("built for ELF machine %d, neither x86_64 nor aarch64" % machine)
    problems += ["needs %s, which is not part of the C library" % library
                 for library in needed if library not in libraries]
    for name, version in symbols:
        if version is None:
            # The interpreter's own symbols carry no version; any other
            # unversioned need may be missing from an older C library.
            if not re.match(r"_?Py", name):
                problems.append("needs %s from no named version" % name)
            continue
        glibc = _glibc_version(version)
        if glibc is None or glibc > GLIBC_FLOOR:
            problems.append("needs %s@%s" % (name, version))
    # The loader checks every version need, not only those of the symbols
    # bound: a weak symbol at a version that the need does not mark weak
    # still stops the load where the version is missing.
    for library, version, weak in elf_version_needs(data):
        glibc = _glibc_version(version)
        if not weak and (library not in libraries or glibc is None or glibc > GLIBC_FLOOR):
            problems.append("needs version %s of %s" % (version, library))
    return problems


def manylinux_release_tags(module):
    """The manylinux2014 platform tags of the Linux module in `module`
    (bytes), for the machine its ELF header names; raises ValueError, with
    every reason, when it does not meet them."""
    problems = manylinux_problems(module)
    if problems:
        raise ValueError("the module does not meet manylinux2014: " + "; ".join(problems))
    return manylinux_tags(MACHINES[elf_dependencies(module)[0]][0])


# ---------------------------------------------------------------- musl

# musl's C library and loader are one file. Its loader takes every need
# named libc.* (and ld-musl-*) for itself, so a module loads on any musl
# system whatever name it gives it; the musllinux checkers (auditwheel) know
# it only by the name that Alpine's musl carries, libc.musl-<machine>.so.1.
MUSL_LIBRARIES = {
    EM_X86_64: ("libc.musl-x86_64.so.1", "ld-musl-x86_64.so.1"),
    EM_AARCH64: ("libc.musl-aarch64.so.1", "ld-musl-aarch64.so.1"),
}


def musllinux_tags(machine_name):
    """The platform tag of a musllinux_1_2 module for `machine_name`."""
    return ["musllinux_1_2_" + machine_name]


def musllinux_problems(data):
    """Why the ELF module in `data` does not meet musllinux_1_2 (x86_64 or
    aarch64, musl's C library the one library it needs); empty when it
    does. musl has no symbol versions: a versioned need is glibc's."""
    machine, needed, _ = elf_dependencies(data)
    problems = []
    libraries = set(MUSL_LIBRARIES.get(machine, ()))
    if not libraries:
        problems.append("built for ELF machine %d, neither x86_64 nor aarch64" % machine)
    problems += ["needs %s, which is not musl's C library as musllinux names it" % library
                 for library in needed if library not in libraries]
    # Every version need, weak or not: each is glibc's.
    problems += ["needs version %s of %s, which musl has none of" % (version, library)
                 for library, version, _ in elf_version_needs(data)]
    return problems


def musllinux_release_tags(module):
    """The musllinux_1_2 platform tag of the musl module in `module` (bytes),
    for the machine its ELF header names; raises ValueError, with every
    reason, when it does not meet it."""
    problems = musllinux_problems(module)
    if problems:
        raise ValueError("the module does not meet musllinux_1_2: " + "; ".join(problems))
    return musllinux_tags(MACHINES[elf_dependencies(module)[0]][0])


# ---------------------------------------------------------------- macOS

# What a macOS module may bind: its entry point exported, libSystem the one
# library loaded, the interpreter's names looked up at load time in
# whichever image holds them (-undefined dynamic_lookup).
MACOS_ENTRY_POINT = "_PyInit_quobble"
MACOS_LIBRARIES = ["/usr/lib/libSystem.B.dylib"]
# The machine names of the macOS platform tags, by Mach-O CPU type, and
# that of a universal file of both.
MACOS_MACHINES = ("x86_64", "arm64")
UNIVERSAL2 = "universal2"


def macos_tags(machine_name, minimum):
    """The platform tag of a macOS module for `machine_name` that runs on
    macOS `minimum` ("11.0.0") and later: macosx_11_0_arm64, say."""
    major, minor, _ = minimum.split(".")
    return [target.macos_tag(int(major), int(minor), machine_name)]


def macos_problems(data):
    """Why the Mach-O module in `data` cannot carry a macOS tag: a 64-bit
    x86_64 or arm64 image that states its minimum macOS, exports its entry
    point alone, loads libSystem alone, leaves only the interpreter's names
    to be looked up at load time, and whose code signature (on arm64 the
    kernel maps no code without one) matches every page; or a universal
    file of one such image for each machine, both for the same minimum
    macOS. Empty when it can."""
    if not macho.is_fat(data):
        return macos_image_problems(data)
    try:
        slices = macho.fat_slices(data)
    except ValueError as error:
        return [str(error)]
    machines = [machine for machine, _ in slices]
    if sorted(machines) != sorted(MACOS_MACHINES):
        return ["its universal file holds images for %s, not one for each of %s"
                % (", ".join(machines) or "no machine", " and ".join(MACOS_MACHINES))]
    problems = ["its %s image: %s" % (machine, problem)
                for machine, image in slices for problem in macos_image_problems(image)]
    if not problems:
        minimums = sorted(set(macho.MachO(image).minimum_macos()[0] for _, image in slices))
        if len(minimums) > 1:
            problems.append("its images state different minimum macOS versions (%s)" % ", ".join(minimums))
    return problems


def macos_release_tags(module):
    """The macOS platform tag of the Mach-O module in `module` (bytes), for
    the machine and minimum macOS its file names (universal2 for a universal
    file of both machines); raises ValueError, with every reason, when it
    cannot carry one."""
    problems = macos_problems(module)
    if problems:
        raise ValueError("the module cannot be a macOS wheel's: " + "; ".join(problems))
    if macho.is_fat(module):
        return macos_tags(UNIVERSAL2, macho.MachO(macho.fat_slices(module)[0][1]).minimum_macos()[0])
    image = macho.MachO(module)
    return macos_tags(image.machine, image.minimum_macos()[0])


def macos_image_problems(data):
    """macos_problems of one machine's image (not a universal file)."""
    try:
        image = macho.MachO(data)
    except ValueError as error:
        return [str(error)]
    problems = []
    if image.machine not in MACOS_MACHINES:
        problems.append("built for Mach-O CPU type %s, neither x86_64 nor arm64" % image.machine)
    # Which of two symbol tables or minimum versions counts is no reader's
    # guess to make: the checks below would read neither.
    repeated = image.repeated_commands()
    if repeated:
        return problems + ["has %d %s load commands, where a Mach-O file has one at most" % (count, name)
                           for name, count in sorted(repeated.items())]
    minimum = image.minimum_macos()[0]
    if minimum is None:
        problems.append("states no minimum macOS (LC_BUILD_VERSION)")
    else:
        # pip names macOS 11 and later by the major version alone
        # (macosx_12_0 for any 12.x), and no tag has a third number.
        major, minor, patch = (int(part) for part in minimum.split("."))
        if patch or (major >= 11 and minor):
            problems.append("states macOS %s as its minimum, which no platform tag names" % minimum)
    for place, names in (("export trie", image.exports_trie()), ("symbol table", image.defined_external())):
        if names != [MACOS_ENTRY_POINT]:
            problems.append("its %s exports %d names (%s), not %s alone"
                            % (place, len(names), ", ".join(names[:3]) + (", ..." if len(names) > 3 else ""),
                               MACOS_ENTRY_POINT))
    if image.libraries() != MACOS_LIBRARIES:
        problems.append("loads %s, not %s alone" % (", ".join(image.libraries()) or "nothing",
                                                    MACOS_LIBRARIES[0]))
    problems += ["looks up %s at load time, which is not the interpreter's" % name
                 for name, ordinal in sorted(image.undefined().items())
                 if ordinal == macho.DYNAMIC_LOOKUP_ORDINAL and not re.match(r"__?Py", name)]
    problems += ["binds %s from library ordinal %d" % (name, ordinal)
                 for name, ordinal in sorted(image.undefined().items())
                 if ordinal not in (1, macho.DYNAMIC_LOOKUP_ORDINAL)]
    try:
        directories = image.code_directories()
    except ValueError as error:
        directories = None
        problems.append("its code signature is unreadable: %s" % error)
    if directories == [] and image.machine == "arm64":
        problems.append("has no code signature, without which macOS maps no arm64 code")
    for directory in directories or []:
        page = directory["page_size"]
        if directory["code_limit"] != directory["signature_offset"] \
                or directory["code_slots"] != (directory["code_limit"] + page - 1) // page:
            problems.append("its code signature covers %d pages up to byte %d, not the file up to the signature"
                            % (directory["code_slots"], directory["code_limit"]))
        bad = [str(index) for index, match in enumerate(directory["pages_match"]) if not match]
        if bad:
            problems.append("its code signature's hashes of pages %s do not match the file" % ", ".join(bad))
    return problems


# --------------------------------------------------------------- PE files

# The machines of the Windows tags, by PE machine number.
WINDOWS_MACHINES = {0x8664: "win_amd64"}


def windows_release_tags(data):
    """The Windows platform tag of the module in `data` (bytes), a DLL for
    the machine its PE header names; raises ValueError otherwise."""
    check_windows_module(data)
    return [WINDOWS_MACHINES[struct.unpack_from("<H", data, struct.unpack_from("<I", data, 0x3C)[0] + 4)[0]]]


def check_windows_module(data):
    """Raises ValueError unless `data` is an x86-64 Windows DLL."""
    if data[:2] != b"MZ" or len(data) < 64:
        raise ValueError("not a Windows executable file")
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    machine = struct.unpack_from("<H", data, header + 4)[0]
    characteristics = struct.unpack_from("<H", data, header + 22)[0]
    if machine != 0x8664:
        raise ValueError("built for PE machine 0x%x, not x86-64 (0x8664)" % machine)
    if not characteristics & 0x2000:
        raise ValueError("not a DLL")
