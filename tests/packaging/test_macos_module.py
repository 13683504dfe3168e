"""The macOS modules that zig builds (tests/CMakeLists.txt), read from the
file: what macOS's loader will see. QUOBBLE_MACOS_MODULES names them,
x86_64 first, then arm64. test_dist.py holds the modules of the macOS wheels
to the same checks."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "scripts"))
sys.path.insert(0, os.path.join(REPO, "cmake", "zig"))
import macho  # noqa: E402
import macho_exports  # noqa: E402

STABLE_ABI = os.path.join(REPO, "cmake", "stable_abi.txt")


def stable_abi_names():
    with open(STABLE_ABI) as listing:
        return {line.split()[0] for line in listing if line.strip()}


class MacosModuleChecks(object):
    """What holds for the module of one machine: the subclass sets `machine`
    (x86_64 or arm64) and gives the file's bytes in `module_bytes()`."""

    def setUp(self):
        super().setUp()
        self.image = macho.MachO(self.module_bytes())

    def test_header_and_minimum_version(self):
        self.assertEqual(self.image.machine, self.machine)
        self.assertEqual(self.image.file_type, "dylib")
        self.assertEqual(self.image.minimum_macos(), ("11.0.0", "LC_BUILD_VERSION"))
        self.assertIn(macho.LC_FUNCTION_STARTS, self.image.command_kinds())

    def test_only_the_system_library_and_the_interpreter(self):
        # The interpreter's names are looked up at load time (ordinal 0xfe),
        # each one of the stable ABI's; all else comes from libSystem
        # (ordinal 1), the one library loaded.
        self.assertEqual(self.image.libraries(), ["/usr/lib/libSystem.B.dylib"])
        undefined = self.image.undefined()
        from_python = {name[1:] for name, ordinal in undefined.items() if ordinal == macho.DYNAMIC_LOOKUP_ORDINAL}
        self.assertIn("PyModule_Create2", from_python)
        self.assertEqual(from_python - stable_abi_names(), set())
        self.assertEqual({name for name, ordinal in undefined.items()
                          if ordinal not in (1, macho.DYNAMIC_LOOKUP_ORDINAL)}, set())
        self.assertEqual({name for name in undefined if name.startswith("_Py")
                          and undefined[name] != macho.DYNAMIC_LOOKUP_ORDINAL}, set())
        self.assertIn("_malloc", undefined)

    def test_exports_only_the_entry_point(self):
        # Both what the loader binds (the trie) and what the symbol table
        # calls external: the C++ runtime that zig links in stays private.
        self.assertEqual(self.image.exports_trie(), ["_PyInit_quobble"])
        self.assertEqual(self.image.defined_external(), ["_PyInit_quobble"])
        # The trie's address of the entry point is the symbol's, counted
        # from the header (the start of __TEXT).
        text_start = self.image.segments()["__TEXT"][0]
        symbol = [entry for entry in self.image.symbols()
                  if entry[0] == "_PyInit_quobble" and not entry[1] & macho.N_STAB]
        self.assertEqual(len(symbol), 1)
        self.assertEqual(self.image.exports(), {"_PyInit_quobble": (0, symbol[0][4] - text_start)})

    def test_runtime_names_stay_in_the_symbol_table_as_private_ones(self):
        # Backtraces take function names from the symbol table (dladdr reads
        # its local and its external range): the runtime's names and the
        # module's own are all still there, defined and private.
        dysymtab = self.image.dynamic_symbol_table()
        symbols = self.image.symbols()
        local_range = symbols[dysymtab["ilocalsym"]:dysymtab["ilocalsym"] + dysymtab["nlocalsym"]]
        private = {name for name, n_type, _, _, _ in local_range
                   if n_type & (macho.N_STAB | macho.N_EXT | macho.N_TYPE) == macho.N_SECT}
        for name in ("___cxa_throw", "__ZSt9terminatev", "__Znwm"):
            self.assertIn(name, private)
        self.assertEqual(dysymtab["iextdefsym"], dysymtab["ilocalsym"] + dysymtab["nlocalsym"])
        self.assertEqual(dysymtab["nextdefsym"], 1)
        self.assertEqual(dysymtab["iundefsym"], dysymtab["iextdefsym"] + 1)

    def test_code_signature_covers_every_page(self):
        # The kernel maps no arm64 code without a valid signature: an ad-hoc
        # one (no certificate), SHA-256 hashes of every 16 KiB page up to the
        # signature itself. zig signs no x86_64 image, which macOS runs
        # unsigned.
        signature = self.image.code_signature()
        if self.machine == "x86_64":
            self.assertIsNone(signature)
            self.assertNotIn(macho.LC_CODE_SIGNATURE, self.image.command_kinds())
            return
        self.assertTrue(signature["flags"] & macho.CS_ADHOC)
        self.assertEqual(signature["hash_type"], macho.CS_HASHTYPE_SHA256)
        self.assertEqual(signature["page_size"], 16384)
        self.assertEqual(signature["code_limit"], signature["signature_offset"])
        self.assertEqual(signature["code_slots"], (signature["code_limit"] + 16383) // 16384)
        self.assertEqual(signature["pages_match"], [True] * signature["code_slots"])


MODULES = os.environ.get("QUOBBLE_MACOS_MODULES", "").split(os.pathsep)


@unittest.skipUnless(len(MODULES) == 2, "QUOBBLE_MACOS_MODULES names no x86_64 and arm64 modules")
class MacosModule(MacosModuleChecks, unittest.TestCase):
    machine = "x86_64"

    def module_bytes(self):
        with open(MODULES[{"x86_64": 0, "arm64": 1}[self.machine]], "rb") as module:
            return module.read()


class Arm64MacosModule(MacosModule):
    machine = "arm64"


def loader_lookup(trie, name):
    """The terminal bytes of `name` in `trie`, found as macOS's loader finds
    them: from the root, down the first edge whose label begins what is left
    of the name; None where the walk ends elsewhere."""
    node, rest = 0, name.encode("ascii")
    while True:
        size, at = macho.uleb128(trie, node)
        if not rest:
            return bytes(trie[at:at + size]) if size else None
        at += size
        count = trie[at]
        at += 1
        for _ in range(count):
            end = trie.index(b"\0", at)
            label = trie[at:end]
            child, at = macho.uleb128(trie, end + 1)
            if rest.startswith(label):
                node, rest = child, rest[len(label):]
                break
        else:
            return None


class ExportTrieTest(unittest.TestCase):
    """The trie that macho_exports.py writes when more than one name stays
    exported, which the module (one name) never shows: names that begin one
    another must each be found, and enough of them that child offsets need
    two bytes."""

    def test_every_name_found_as_the_loader_looks(self):
        entries = {"_PyInit_quobble": b"\x00\x90\x29", "_PyInit_quobble_extra": b"\x00\x10",
                   "_PyInit_q": b"\x00\x20", "_Py": b"\x00\x30", "_other": b"\x00\x40"}
        entries.update(("_name%03d" % number, b"\x00" + bytes([number % 128])) for number in range(200))
        trie = macho_exports.export_trie(entries)
        self.assertGreater(len(trie), 128)
        for name, terminal in entries.items():
            self.assertEqual(loader_lookup(trie, name), terminal, name)
        for absent in ("_PyInit", "_PyInit_quobble_", "_o", "_others", "_name200", "_name0", ""):
            self.assertIsNone(loader_lookup(trie, absent), absent)


if __name__ == "__main__":
    unittest.main()
