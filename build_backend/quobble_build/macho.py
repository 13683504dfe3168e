"""A reader of 64-bit Mach-O files, written from Apple's <mach-o/loader.h>,
<mach-o/nlist.h>, <mach-o/fat.h> and the code signature's blob layout: the
universal file's table of images, the header, the load commands, the symbol
table and its exported and undefined names, the export trie, and the code
signature's code directories with their page hashes checked against the
file. What the wheel command's release check (release_checks.py) reads; the
tests read the same files with LLVM's tools instead."""

import hashlib
import struct

MH_MAGIC_64 = 0xFEEDFACF
# A universal ("fat") file: a big-endian table of the images it holds, each
# for one CPU type, at an offset of its own (<mach-o/fat.h>).
FAT_MAGIC = 0xCAFEBABE
FAT_MAGIC_64 = 0xCAFEBABF
CPU_TYPES = {0x01000007: "x86_64", 0x0100000C: "arm64"}
FILE_TYPES = {1: "object", 2: "execute", 6: "dylib", 8: "bundle"}

LC_SYMTAB = 0x2
LC_DYSYMTAB = 0xB
LC_LOAD_DYLIB = 0xC
LC_ID_DYLIB = 0xD
LC_LOAD_WEAK_DYLIB = 0x80000018
LC_REEXPORT_DYLIB = 0x8000001F
LC_RPATH = 0x8000001C
LC_CODE_SIGNATURE = 0x1D
LC_VERSION_MIN_MACOSX = 0x24
LC_FUNCTION_STARTS = 0x26
LC_BUILD_VERSION = 0x32
LC_DYLD_INFO = 0x22
LC_DYLD_INFO_ONLY = 0x80000022
LC_DYLD_EXPORTS_TRIE = 0x80000033

# The load commands that a file holds once at most, by name: this reader,
# like the loader, takes the one of each kind.
SINGLE_COMMANDS = {
    LC_SYMTAB: "LC_SYMTAB", LC_DYSYMTAB: "LC_DYSYMTAB", LC_ID_DYLIB: "LC_ID_DYLIB",
    LC_CODE_SIGNATURE: "LC_CODE_SIGNATURE", LC_VERSION_MIN_MACOSX: "LC_VERSION_MIN_MACOSX",
    LC_FUNCTION_STARTS: "LC_FUNCTION_STARTS", LC_BUILD_VERSION: "LC_BUILD_VERSION",
    LC_DYLD_INFO: "LC_DYLD_INFO", LC_DYLD_INFO_ONLY: "LC_DYLD_INFO_ONLY",
    LC_DYLD_EXPORTS_TRIE: "LC_DYLD_EXPORTS_TRIE",
}

N_EXT = 0x01
N_TYPE = 0x0E
N_STAB = 0xE0
N_UNDF = 0x0
N_SECT = 0xE
DYNAMIC_LOOKUP_ORDINAL = 0xFE

CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
# The slots of further code directories, each with a hash type of its own.
CSSLOT_ALTERNATE_CODEDIRECTORIES = range(0x1000, 0x1005)
# The code directory's hash types, by hashlib's names; a directory keeps the
# first hash_size bytes of each digest (20 of SHA-256's for type 3).
CS_HASHES = {1: "sha1", 2: "sha256", 3: "sha256", 4: "sha384"}


def version_text(encoded):
    """xxxx.yy.zz nibbles of a Mach-O version: 0x000B0000 is 11.0.0."""
    return "%d.%d.%d" % (encoded >> 16, (encoded >> 8) & 0xFF, encoded & 0xFF)


def uleb128(data, at):
    value = 0
    shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def is_fat(data):
    return len(data) >= 8 and struct.unpack_from(">I", data, 0)[0] in (FAT_MAGIC, FAT_MAGIC_64)


def fat_slices(data):
    """[(CPU type name, the image's bytes)] of a universal file, in the
    order of its table; raises ValueError where an entry runs past the
    file."""
    magic, count = struct.unpack_from(">II", data, 0)
    entry, layout = (20, ">iiIII") if magic == FAT_MAGIC else (32, ">iiQQII")
    if 8 + entry * count > len(data):
        raise ValueError("the universal file's table of %d images runs past the file" % count)
    slices = []
    for index in range(count):
        cputype, _subtype, offset, size = struct.unpack_from(layout, data, 8 + entry * index)[:4]
        if offset + size > len(data):
            raise ValueError("image %d of the universal file runs past the file" % index)
        slices.append((CPU_TYPES.get(cputype & 0xFFFFFFFF, hex(cputype & 0xFFFFFFFF)), data[offset:offset + size]))
    return slices


class MachO:
    def __init__(self, data):
        self.data = data
        (magic, cputype, _subtype, filetype, ncmds, sizeofcmds, self.flags,
         _reserved) = struct.unpack_from("<IiiIIIII", data, 0)
        if magic != MH_MAGIC_64:
            raise ValueError("not a 64-bit little-endian Mach-O file (magic %#x)" % magic)
        self.machine = CPU_TYPES.get(cputype & 0xFFFFFFFF, hex(cputype))
        self.file_type = FILE_TYPES.get(filetype, filetype)
        self.commands = []  # (cmd, offset of the command, cmdsize)
        at = 32
        for _ in range(ncmds):
            cmd, size = struct.unpack_from("<II", data, at)
            if size < 8 or at + size > 32 + sizeofcmds:
                raise ValueError("load command at %d runs past the commands" % at)
            self.commands.append((cmd, at, size))
            at += size

    def command(self, cmd):
        found = [offset for kind, offset, _ in self.commands if kind == cmd]
        return found[0] if len(found) == 1 else None

    def command_kinds(self):
        return [kind for kind, _, _ in self.commands]

    def repeated_commands(self):
        """{name: count} of the SINGLE_COMMANDS that the file holds more
        than once; command() answers None for each."""
        kinds = self.command_kinds()
        return {name: kinds.count(kind) for kind, name in SINGLE_COMMANDS.items() if kinds.count(kind) > 1}

    def libraries(self):
        """The dylibs the file loads, by their load commands' paths."""
        names = []
        for kind, at, size in self.commands:
            if kind in (LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB):
                (offset,) = struct.unpack_from("<I", self.data, at + 8)
                names.append(self.data[at + offset:at + size].split(b"\0")[0].decode())
        return names

    def minimum_macos(self):
        """The minimum macOS version the file states, as text, with the
        command it came from."""
        at = self.command(LC_BUILD_VERSION)
        if at is not None:
            platform, minos = struct.unpack_from("<II", self.data, at + 8)
            if platform != 1:  # PLATFORM_MACOS
                raise ValueError("LC_BUILD_VERSION names platform %d, not macOS" % platform)
            return version_text(minos), "LC_BUILD_VERSION"
        at = self.command(LC_VERSION_MIN_MACOSX)
        if at is not None:
            (version,) = struct.unpack_from("<I", self.data, at + 8)
            return version_text(version), "LC_VERSION_MIN_MACOSX"
        return None, None

    def symbol_table(self):
        """(symoff, nsyms, stroff, strsize) of LC_SYMTAB, or None."""
        at = self.command(LC_SYMTAB)
        return None if at is None else struct.unpack_from("<IIII", self.data, at + 8)

    def symbols(self):
        """(name, n_type, n_sect, n_desc, n_value) of every symbol table entry."""
        if self.symbol_table() is None:
            return []
        symoff, nsyms, stroff, strsize = self.symbol_table()
        strings = self.data[stroff:stroff + strsize]
        result = []
        for index in range(nsyms):
            strx, n_type, n_sect, n_desc, n_value = struct.unpack_from("<IBBHQ", self.data, symoff + 16 * index)
            name = strings[strx:strings.index(b"\0", strx)].decode()
            result.append((name, n_type, n_sect, n_desc, n_value))
        return result

    def defined_external(self):
        return sorted(name for name, n_type, _, _, _ in self.symbols()
                      if not n_type & N_STAB and n_type & N_EXT and n_type & N_TYPE == N_SECT)

    def undefined(self):
        """{name: library ordinal} of the undefined symbols: 1 and up index
        libraries(), 0xfe is "looked up at load time in every image"."""
        return {name: (n_desc >> 8) & 0xFF for name, n_type, _, n_desc, _ in self.symbols()
                if not n_type & N_STAB and n_type & N_TYPE == N_UNDF and n_type & N_EXT}

    def export_area(self):
        """(offset, size) of the export trie in the file: LC_DYLD_EXPORTS_TRIE's
        or the export part of LC_DYLD_INFO(_ONLY); None without one."""
        at = self.command(LC_DYLD_EXPORTS_TRIE)
        if at is not None:
            return struct.unpack_from("<II", self.data, at + 8)
        for kind in (LC_DYLD_INFO_ONLY, LC_DYLD_INFO):
            at = self.command(kind)
            if at is not None:
                return struct.unpack_from("<II", self.data, at + 40)
        return None

    def export_entries(self):
        """{name: the bytes of its terminal node}: the flags and the address
        (or what else the flags say) that the loader binds the name to."""
        area = self.export_area()
        if area is None:
            return {}
        trie = self.data[area[0]:area[0] + area[1]]
        entries = {}

        def walk(node, prefix, depth):
            if depth > 64:
                raise ValueError("export trie too deep")
            terminal, at = uleb128(trie, node)
            if terminal:
                entries[prefix] = bytes(trie[at:at + terminal])
            at += terminal
            count = trie[at]
            at += 1
            for _ in range(count):
                end = trie.index(b"\0", at)
                edge = trie[at:end].decode()
                child, at = uleb128(trie, end + 1)
                walk(child, prefix + edge, depth + 1)

        if trie:
            walk(0, "", 0)
        return entries

    def exports_trie(self):
        """The names in the export trie, which is what the loader binds."""
        return sorted(self.export_entries())

    def code_directories(self):
        """The code directories of the embedded signature, each a dict with
        its flags, hash type, page size, code limit, slots and identifier,
        and whether each page's hash matches the file; [] without a
        signature."""
        at = self.command(LC_CODE_SIGNATURE)
        if at is None:
            return []
        dataoff, datasize = struct.unpack_from("<II", self.data, at + 8)
        blob = self.data[dataoff:dataoff + datasize]
        magic, _length, count = struct.unpack_from(">III", blob, 0)
        if magic != CSMAGIC_EMBEDDED_SIGNATURE:
            raise ValueError("signature superblob magic %#x" % magic)
        directories = []
        for index in range(count):
            slot, offset = struct.unpack_from(">II", blob, 12 + 8 * index)
            if slot == CSSLOT_CODEDIRECTORY or slot in CSSLOT_ALTERNATE_CODEDIRECTORIES:
                directories.append(self._code_directory(blob, offset, dataoff))
        if not directories:
            raise ValueError("no code directory in the signature")
        return directories

    def _code_directory(self, blob, directory, dataoff):
        (magic, length, _version, flags, hash_offset, ident_offset, special_slots, code_slots, code_limit,
         hash_size, hash_type, _platform, page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob, directory)
        if magic != CSMAGIC_CODEDIRECTORY:
            raise ValueError("code directory magic %#x" % magic)
        if hash_type not in CS_HASHES:
            raise ValueError("code directory hash type %d" % hash_type)
        page = 1 << page_shift
        cd = blob[directory:directory + length]
        pages_match = []
        for index in range(code_slots):
            stored = cd[hash_offset + index * hash_size:hash_offset + (index + 1) * hash_size]
            pages_match.append(self.page_hash(index, page, code_limit, hash_type, hash_size) == stored)
        return {
            "flags": flags,
            "hash_type": hash_type,
            "page_size": page,
            "code_limit": code_limit,
            "signature_offset": dataoff,
            "code_slots": code_slots,
            "special_slots": special_slots,
            "identifier": cd[ident_offset:cd.index(b"\0", ident_offset)].decode(),
            "pages_match": pages_match,
        }

    def page_hash(self, index, page, code_limit, hash_type, hash_size):
        """The hash of page `index` of the file as a code directory holds it:
        the page's bytes below the code limit."""
        start = index * page
        content = self.data[start:min(start + page, code_limit)]
        return hashlib.new(CS_HASHES[hash_type], content).digest()[:hash_size]
