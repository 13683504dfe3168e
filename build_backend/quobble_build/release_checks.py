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

import collections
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
# The machines of the Linux wheels, by the ELF header's e_machine, word
# size and byte order (EM_PPC64 is ppc64le in little-endian files only,
# EM_S390 s390x in 64-bit ones only): the name in the platform tag, glibc's
# loader there, and musl's C library as musllinux names it (below) and
# musl's loader. The tag's machine is the file's, so that a cross build is
# tagged for the machine it runs on.
LinuxMachine = collections.namedtuple("LinuxMachine", "name glibc_loader musl_library musl_loader")
# Keyed as target.elf_header gives the header: (word size, byte order,
# e_machine).
LINUX_MACHINES = {
    ("64-bit", "<", 62): LinuxMachine("x86_64", "ld-linux-x86-64.so.2", "libc.musl-x86_64.so.1",
                                      "ld-musl-x86_64.so.1"),
    ("64-bit", "<", 183): LinuxMachine("aarch64", "ld-linux-aarch64.so.1", "libc.musl-aarch64.so.1",
                                       "ld-musl-aarch64.so.1"),
    ("32-bit", "<", 3): LinuxMachine("i686", "ld-linux.so.2", "libc.musl-x86.so.1", "ld-musl-i386.so.1"),
    ("32-bit", "<", 40): LinuxMachine("armv7l", "ld-linux-armhf.so.3", "libc.musl-armv7.so.1", "ld-musl-armhf.so.1"),
    ("64-bit", "<", 21): LinuxMachine("ppc64le", "ld64.so.2", "libc.musl-ppc64le.so.1", "ld-musl-powerpc64le.so.1"),
    ("64-bit", ">", 22): LinuxMachine("s390x", "ld64.so.1", "libc.musl-s390x.so.1", "ld-musl-s390x.so.1"),
}


def linux_machine(data):
    """The LinuxMachine of the ELF file in `data`, or None for another."""
    return LINUX_MACHINES.get(target.elf_header(data))


# 32-bit ARM: the wheels' armv7l is the hard-float EABI 5 (Debian's armhf,
# Raspberry Pi OS), whose loader is ld-linux-armhf.so.3; a soft-float
# module would pass floating-point arguments where such a caller does not.
EF_ARM_EABI_VERSION_5 = 0x05000000
EF_ARM_ABI_FLOAT_HARD = 0x400


def _machine_problems(data):
    """Why the ELF file in `data` is for none of LINUX_MACHINES, or not as
    their wheels need it; empty when it is."""
    bits, order, machine = target.elf_header(data)
    entry = LINUX_MACHINES.get((bits, order, machine))
    if entry is None:
        return ["built for ELF machine %d (%s, %s-endian), none of %s" % (
            machine, bits, "little" if order == "<" else "big",
            ", ".join(known.name for known in LINUX_MACHINES.values()))]
    if entry.name == "armv7l":
        flags = struct.unpack_from(order + "I", data, 48 if bits == "64-bit" else 36)[0]
        if flags & 0xFF000000 != EF_ARM_EABI_VERSION_5 or not flags & EF_ARM_ABI_FLOAT_HARD:
            return ["built for 32-bit ARM with ELF flags 0x%x, not the hard-float EABI 5 of armv7l" % flags]
    return []


def manylinux_tags(machine_name):
    """The platform tags of a manylinux2014 module for `machine_name`."""
    return ["manylinux_2_17_" + machine_name, "manylinux2014_" + machine_name]


VER_FLG_WEAK = 0x2


def _c_string(table, offset):
    end = table.index(b"\0", offset)
    return table[offset:end].decode("ascii", "replace")


def _elf_sections(data):
    """(machine, section headers, contents(section), first(section type),
    form) of an ELF file of either word size and byte order; form(kind) is
    the struct format, in that file's byte order, of a "dyn" or "sym" entry,
    of a "verneed" or "vernaux" entry, or of a "half" field (the version
    table's)."""
    if data[:4] != b"\x7fELF" or data[4:5] not in (b"\x01", b"\x02") or data[5:6] not in (b"\x01", b"\x02"):
        raise ValueError("not an ELF file")
    wide = data[4:5] == b"\x02"
    order = "<" if data[5:6] == b"\x01" else ">"
    machine = struct.unpack_from(order + "H", data, 18)[0]
    if wide:
        shoff = struct.unpack_from(order + "Q", data, 40)[0]
        shentsize, shnum = struct.unpack_from(order + "HH", data, 58)
    else:
        shoff = struct.unpack_from(order + "I", data, 32)[0]
        shentsize, shnum = struct.unpack_from(order + "HH", data, 46)
    # name, type, flags, addr, offset, size, link, info, addralign, entsize
    header = order + ("IIQQQQIIQQ" if wide else "IIIIIIIIII")
    sections = [struct.unpack_from(header, data, shoff + i * shentsize) for i in range(shnum)]
    # An Elf_Dyn is (tag, value). An Elf64_Sym is (name, info, other,
    # shndx, value, size), an Elf32_Sym (name, value, size, info, other,
    # shndx); the padding bytes (x) leave (name, info, shndx) of either.
    forms = {"dyn": "qQ" if wide else "iI", "sym": "IBxH16x" if wide else "I8xBxH", "half": "H",
             "verneed": "HHIII", "vernaux": "IHHII"}

    def contents(section):
        return data[section[4]:section[4] + section[5]]

    def first(section_type):
        found = [section for section in sections if section[1] == section_type]
        return found[0] if found else None

    def form(kind):
        return order + forms[kind]

    return machine, sections, contents, first, form


def _version_needs(sections, contents, first, form):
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
        _, count, library, aux, following = struct.unpack_from(form("verneed"), table, offset)
        entry = offset + aux
        for _ in range(count):
            _, flags, index, name, next_aux = struct.unpack_from(form("vernaux"), table, entry)
            needs.append((_c_string(names, library), _c_string(names, name), flags, index & 0x7FFF))
            entry += next_aux
        offset += following
    return needs


def elf_version_needs(data):
    """The versions that an ELF shared object requires of others, from
    .gnu.version_r, as the loader reads them: (library, version name, weak)
    for each, in file order. The loader refuses the object when a library
    lacks a version it requires, unless that entry is weak (VER_FLG_WEAK),
    whether or not the symbols bound to it are weak."""
    _, sections, contents, first, form = _elf_sections(data)
    return [(library, version, bool(flags & VER_FLG_WEAK))
            for library, version, flags, _ in _version_needs(sections, contents, first, form)]


def elf_dependencies(data):
    """What an ELF shared object (32-bit or 64-bit, either byte order)
    needs from others.

    Returns (machine, needed, symbols): the e_machine number, the DT_NEEDED
    names, and for each undefined symbol that is not weak, the pair (name,
    version), where version is the required version name ("GLIBC_2.14") or
    None for a symbol that names none.
    """
    machine, sections, contents, first, form = _elf_sections(data)

    needed = []
    dynamic = first(SHT_DYNAMIC)
    if dynamic is not None:
        names = contents(sections[dynamic[6]])
        table = contents(dynamic)
        size = struct.calcsize(form("dyn"))
        for offset in range(0, len(table) - size + 1, size):
            tag, value = struct.unpack_from(form("dyn"), table, offset)
            if tag == DT_NEEDED:
                needed.append(_c_string(names, value))

    # Version index -> version name, from the version needs.
    version_names = {index: version for _, version, _, index in _version_needs(sections, contents, first, form)}

    symbols = []
    dynsym = first(SHT_DYNSYM)
    versym = first(SHT_GNU_VERSYM)
    if dynsym is not None:
        names = contents(sections[dynsym[6]])
        table = contents(dynsym)
        versions = contents(versym) if versym is not None else b""
        for index in range(1, len(table) // struct.calcsize(form("sym"))):
            name, info, shndx = struct.unpack_from(form("sym"), table, index * struct.calcsize(form("sym")))
            if shndx != 0 or info >> 4 == 2:  # defined here, or weak
                continue
            version = None
            if len(versions) >= 2 * index + 2:
                version = version_names.get(struct.unpack_from(form("half"), versions, 2 * index)[0] & 0x7FFF)
            symbols.append((_c_string(names, name), version))
    return machine, needed, symbols


def _glibc_version(version_name):
    match = re.match(r"GLIBC_(\d+(?:\.\d+)+)$", version_name or "")
    return tuple(int(part) for part in match.group(1).split(".")) if match else None


def manylinux_problems(data):
    """Why the ELF module in `data` does not meet manylinux2014 (a machine
    of LINUX_MACHINES, glibc 2.17 and the C library only); empty when it
    does."""
    _, needed, symbols = elf_dependencies(data)
    problems = []
    libraries = C_LIBRARIES
    machine = linux_machine(data)
    if machine is not None:
        libraries = C_LIBRARIES | {machine.glibc_loader}
    problems += _machine_problems(data)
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
    return manylinux_tags(linux_machine(module).name)


# ---------------------------------------------------------------- musl

# musl's C library and loader are one file. Its loader takes every need
# named libc.* (and ld-musl-*) for itself, so a module loads on any musl
# system whatever name it gives it; the musllinux checkers (auditwheel) know
# it only by the name that Alpine's musl carries, libc.musl-<machine>.so.1
# (LINUX_MACHINES).


def musllinux_tags(machine_name):
    """The platform tag of a musllinux_1_2 module for `machine_name`."""
    return ["musllinux_1_2_" + machine_name]


def musllinux_problems(data):
    """Why the ELF module in `data` does not meet musllinux_1_2 (a machine
    of LINUX_MACHINES, musl's C library the one library it needs); empty when it
    does. musl has no symbol versions: a versioned need is glibc's."""
    _, needed, _ = elf_dependencies(data)
    problems = []
    machine = linux_machine(data)
    libraries = {machine.musl_library, machine.musl_loader} if machine is not None else set()
    problems += _machine_problems(data)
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
    return musllinux_tags(linux_machine(module).name)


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
WINDOWS_MACHINES = {0x8664: "win_amd64", 0x14C: "win32"}


def windows_release_tags(data):
    """The Windows platform tag of the module in `data` (bytes), a DLL for
    the machine its PE header names; raises ValueError otherwise."""
    check_windows_module(data)
    return [WINDOWS_MACHINES[struct.unpack_from("<H", data, struct.unpack_from("<I", data, 0x3C)[0] + 4)[0]]]


def check_windows_module(data):
    """Raises ValueError unless `data` is a Windows DLL for a machine of
    WINDOWS_MACHINES."""
    if data[:2] != b"MZ" or len(data) < 64:
        raise ValueError("not a Windows executable file")
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    machine = struct.unpack_from("<H", data, header + 4)[0]
    characteristics = struct.unpack_from("<H", data, header + 22)[0]
    if machine not in WINDOWS_MACHINES:
        raise ValueError("built for PE machine 0x%x, neither x86-64 (0x8664) nor x86 (0x14c)" % machine)
    if not characteristics & 0x2000:
        raise ValueError("not a DLL")
