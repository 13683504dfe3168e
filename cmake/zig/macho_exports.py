"""Leaves a zig-linked Mach-O image exporting only the names given, as
Apple's linker does with -exported_symbol, which zig 0.11's linker ignores
(cmake/zig/c++ calls this after a macOS link that asked for it):

    python3 macho_exports.py IMAGE NAME...

In place, the file keeps its size and layout:
- the export trie, which is what the loader binds, is rebuilt with the named
  entries alone (each with its flags and address as before) and padded with
  zeros to its old size;
- every other external definition of the symbol table becomes a private
  (non-external) one, moved into LC_DYSYMTAB's range of local symbols, so
  that the names still serve backtraces (dladdr reads both ranges) but bind
  nothing; the indices of the indirect symbol table follow the move. The
  undefined symbols (the interpreter's, bound at load time, and
  libSystem's) keep their places;
- each code directory of the ad-hoc code signature gets the hashes of the
  new pages, with its page size, hash type and code limit as they were:
  macOS maps no arm64 code whose pages do not match.

A file this does not understand (external relocations, a symbol table in an
unexpected order, a name that is not exported) is refused, and the link
fails, rather than left half-rewritten.

Standard library only, with the Mach-O reader of scripts/macho.py.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import macho  # noqa: E402

NLIST_SIZE = 16


def uleb128_bytes(value):
    encoded = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            encoded.append(byte | 0x80)
        else:
            encoded.append(byte)
            return bytes(encoded)


def export_trie(entries):
    """The export trie of `entries` ({name: terminal bytes}): a node holds
    its terminal bytes (if a name ends there) and edges to children, each
    labelled with the longest prefix its names share, so that no edge is a
    prefix of a sibling's (the loader follows the first edge that matches).
    Child offsets are ULEB128 numbers whose widths move the nodes after
    them, so the layout is repeated until it settles."""
    nodes = []  # [terminal bytes or None, [(label, child index)]]

    def add(suffixes):
        index = len(nodes)
        nodes.append([suffixes.get(""), []])
        first_characters = sorted({name[:1] for name in suffixes if name})
        for first in first_characters:
            group = {name: terminal for name, terminal in suffixes.items() if name[:1] == first}
            label = os.path.commonprefix(list(group))
            child = add({name[len(label):]: terminal for name, terminal in group.items()})
            nodes[index][1].append((label.encode("ascii"), child))
        return index

    add(dict(entries))
    offsets = [0] * len(nodes)
    while True:
        encoded = []
        for terminal, children in nodes:
            node = bytearray()
            if terminal is None:
                node += uleb128_bytes(0)
            else:
                node += uleb128_bytes(len(terminal)) + terminal
            if len(children) > 255:
                raise ValueError("an export trie node with more than 255 edges")
            node.append(len(children))
            for label, child in children:
                node += label + b"\0" + uleb128_bytes(offsets[child])
            encoded.append(bytes(node))
        settled = []
        at = 0
        for node in encoded:
            settled.append(at)
            at += len(node)
        if settled == offsets:
            return b"".join(encoded)
        offsets = settled


def keep_exports(data, names):
    """`data` (a bytearray holding a 64-bit Mach-O image) rewritten so that it
    exports `names` alone; returns the names made private."""
    image = macho.MachO(bytes(data))
    names = set(names)

    # The export trie.
    area = image.export_area()
    if area is None:
        raise ValueError("the image has no export trie")
    entries = image.export_entries()
    missing = sorted(names - set(entries))
    if missing:
        raise ValueError("not exported by the image: " + ", ".join(missing))
    trie = export_trie({name: entries[name] for name in names})
    offset, size = area
    if len(trie) > size:
        raise ValueError("the new export trie (%d bytes) is larger than the old (%d)" % (len(trie), size))
    data[offset:offset + size] = trie + bytes(size - len(trie))

    # The symbol table: the other external definitions become private ones.
    symoff, nsyms, _, _ = image.symbol_table()
    dysymtab = image.dynamic_symbol_table()
    if dysymtab is None:
        raise ValueError("the image has no LC_DYSYMTAB")
    for field in ("ntoc", "nmodtab", "nextrefsyms", "nextrel"):
        if dysymtab[field]:
            raise ValueError("the image has %s = %d, which this rewrite does not update"
                             % (field, dysymtab[field]))
    locals_start, locals_count = dysymtab["ilocalsym"], dysymtab["nlocalsym"]
    defined_start, defined_count = dysymtab["iextdefsym"], dysymtab["nextdefsym"]
    if locals_start + locals_count != defined_start or defined_start + defined_count != dysymtab["iundefsym"] \
            or dysymtab["iundefsym"] + dysymtab["nundefsym"] != nsyms:
        raise ValueError("the symbol table is not in the order locals, external definitions, undefined")
    symbols = image.symbols()
    kept, hidden = [], []
    for index in range(defined_start, defined_start + defined_count):
        name, n_type = symbols[index][0], symbols[index][1]
        if n_type & macho.N_STAB or not n_type & macho.N_EXT or n_type & macho.N_TYPE in (macho.N_UNDF,
                                                                                        macho.N_PBUD):
            raise ValueError("symbol %d (%s) in the range of external definitions is none" % (index, name))
        (kept if name in names else hidden).append(index)
    if sorted(symbols[index][0] for index in kept) != sorted(names):
        raise ValueError("the symbol table does not define each of " + ", ".join(sorted(names)))
    # The private ones first, after the locals; the exported ones after
    # them, in name order, as the loader's binary search wants them.
    kept.sort(key=lambda index: symbols[index][0])
    order = hidden + kept
    entries_before = bytes(data[symoff + defined_start * NLIST_SIZE:
                                symoff + (defined_start + defined_count) * NLIST_SIZE])
    moved = {}
    for place, index in enumerate(order):
        entry = bytearray(entries_before[(index - defined_start) * NLIST_SIZE:
                                         (index - defined_start + 1) * NLIST_SIZE])
        if index not in kept:
            entry[4] = (entry[4] & ~macho.N_EXT & 0xFF) | macho.N_PEXT
        data[symoff + (defined_start + place) * NLIST_SIZE:
             symoff + (defined_start + place + 1) * NLIST_SIZE] = entry
        moved[index] = defined_start + place
    at = dysymtab["command"] + 8
    struct.pack_into("<4I", data, at, locals_start, locals_count + len(hidden),
                     defined_start + len(hidden), len(kept))

    # The indirect symbol table names symbols by index.
    indirect = dysymtab["indirectsymoff"]
    for entry in range(dysymtab["nindirectsyms"]):
        (index,) = struct.unpack_from("<I", data, indirect + 4 * entry)
        if not index & (macho.INDIRECT_SYMBOL_LOCAL | macho.INDIRECT_SYMBOL_ABS) and index in moved:
            struct.pack_into("<I", data, indirect + 4 * entry, moved[index])

    # The signature: the hashes of the pages as they are now.
    rewritten = macho.MachO(bytes(data))
    for directory in rewritten.code_directories():
        for page in range(directory["code_slots"]):
            digest = rewritten.page_hash(page, directory["page_size"], directory["code_limit"],
                                         directory["hash_type"], directory["hash_size"])
            at = directory["offset"] + directory["hash_offset"] + page * directory["hash_size"]
            data[at:at + directory["hash_size"]] = digest
    return sorted(symbols[index][0] for index in hidden)


def main(arguments):
    if len(arguments) < 2:
        sys.exit("usage: macho_exports.py IMAGE NAME...")
    path, names = arguments[0], arguments[1:]
    with open(path, "rb") as image:
        data = bytearray(image.read())
    try:
        keep_exports(data, names)
        check = macho.MachO(bytes(data))
        if check.exports_trie() != sorted(set(names)) or check.defined_external() != sorted(set(names)) \
                or not all(all(d["pages_match"]) for d in check.code_directories()):
            raise ValueError("the rewritten image does not read back as it should")
    except ValueError as error:
        sys.exit("macho_exports.py: %s: %s" % (path, error))
    partial = path + ".exports"
    with open(partial, "wb") as out:
        out.write(data)
    os.chmod(partial, os.stat(path).st_mode & 0o7777)
    os.replace(partial, path)


if __name__ == "__main__":
    main(sys.argv[1:])
