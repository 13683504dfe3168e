"""The macOS modules that zig compiles and ld64.lld links (tests/CMakeLists.txt),
read from the file by LLVM's own readers (Debian: llvm-16), not by the
release check's reader: what macOS's loader will see. QUOBBLE_MACOS_MODULES
names them, x86_64 first, then arm64; QUOBBLE_MACOS_AGAIN names arm64's
module built again from the same sources in another build folder.
test_dist.py holds the modules of the macOS wheels to the same checks."""

import hashlib
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
STABLE_ABI = os.path.join(REPO, "cmake", "stable_abi.txt")
OBJDUMP, OTOOL, NM = "llvm-objdump-16", "llvm-otool-16", "llvm-nm-16"
ENTRY_POINT = "_PyInit_quobble"
LIBSYSTEM = "/usr/lib/libSystem.B.dylib"
# Every load command of the module, in the linker's order: no
# LC_LOAD_DYLINKER (a bundle has no dynamic linker of its own to name), no
# LC_ID_DYLIB (nothing links against a bundle), no path of the build.
LOAD_COMMANDS = ["LC_SEGMENT_64"] * 4 + ["LC_DYLD_INFO_ONLY", "LC_SYMTAB", "LC_DYSYMTAB", "LC_UUID",
                                         "LC_BUILD_VERSION", "LC_LOAD_DYLIB", "LC_FUNCTION_STARTS",
                                         "LC_DATA_IN_CODE"]
CPU_TYPES = {"x86_64": "X86_64", "arm64": "ARM64"}


def stable_abi_names():
    with open(STABLE_ABI) as listing:
        return {line.split()[0] for line in listing if line.strip()}


def llvm(*command):
    return subprocess.check_output(command, universal_newlines=True)


def load_commands(path):
    """[{field: value}] of each load command as llvm-otool -l prints it,
    with its name under "cmd"; the sections of a segment left out."""
    commands = []
    for line in llvm(OTOOL, "-l", path).splitlines():
        match = re.match(r"^\s*(\w+) (.*)$", line)
        if line.startswith("Load command"):
            commands.append({})
        elif line.strip() == "Section":
            commands[-1]["sections"] = True
        elif commands and match and "sections" not in commands[-1]:
            commands[-1].setdefault(match.group(1), match.group(2).strip())
    return commands


def binds(path):
    """[(table, dylib, symbol)] of the bind and lazy bind tables."""
    found = []
    table = None
    for line in llvm(OBJDUMP, "--macho", "--bind", "--lazy-bind", path).splitlines():
        if line.lower().endswith("bind table:"):
            table = line.split()[0].lower()
        elif table and not line.startswith("segment") and line.strip():
            fields = line.split()
            found.append((table, fields[-2], fields[-1]))
    return found


@unittest.skipUnless(shutil.which(OBJDUMP) and shutil.which(OTOOL) and shutil.which(NM),
                     "no LLVM 16 readers (Debian: llvm-16)")
class MacosModuleChecks(object):
    """What holds for the module of one machine: the subclass sets `machine`
    (x86_64 or arm64) and gives the file's bytes in `module_bytes()`."""

    def setUp(self):
        super().setUp()
        self.data = self.module_bytes()
        folder = tempfile.mkdtemp(prefix="quobble-macos-")
        self.addCleanup(shutil.rmtree, folder)
        self.path = os.path.join(folder, "quobble.abi3.so")
        with open(self.path, "wb") as out:
            out.write(self.data)

    def test_header_and_load_commands(self):
        header = llvm(OTOOL, "-hv", self.path).splitlines()[-1].split()
        self.assertEqual(header[1:3] + header[4:5], [CPU_TYPES[self.machine], "ALL", "BUNDLE"])
        commands = load_commands(self.path)
        signed = ["LC_CODE_SIGNATURE"] if self.machine == "arm64" else []
        self.assertEqual([command["cmd"] for command in commands], LOAD_COMMANDS + signed)
        version = [command for command in commands if command["cmd"] == "LC_BUILD_VERSION"][0]
        self.assertEqual((version["platform"], version["minos"], version["sdk"]), ("1", "11.0", "11.0"))
        libraries = [command["name"] for command in commands if command["cmd"] == "LC_LOAD_DYLIB"]
        self.assertEqual(libraries, [LIBSYSTEM + " (offset 24)"])

    def test_no_path_of_the_build(self):
        for text in (b"/tmp/", b"/work/", b"/root/", b"/home/", b"zig-cache", b"CMakeFiles"):
            self.assertNotIn(text, self.data)

    def test_only_the_system_library_and_the_interpreter(self):
        # The interpreter's names are looked up in whichever image holds them
        # (flat namespace), each one of the stable ABI's; all else comes
        # from libSystem, the one library loaded.
        bound = binds(self.path)
        from_python = {symbol[1:] for _, dylib, symbol in bound if dylib == "flat-namespace"}
        self.assertIn("PyModule_Create2", from_python)
        self.assertEqual(from_python - stable_abi_names(), set())
        self.assertEqual({dylib for _, dylib, _ in bound}, {"flat-namespace", "libSystem"})
        self.assertEqual({symbol for _, dylib, symbol in bound if dylib == "libSystem" and "Py" in symbol}, set())
        self.assertIn(("lazy", "libSystem", "_malloc"), bound)
        undefined = set(llvm(NM, "-u", self.path).split())
        self.assertEqual(undefined, {symbol for _, _, symbol in bound})

    def test_exports_only_the_entry_point(self):
        # What the loader binds (the trie) and what the symbol table calls
        # external: the C++ runtime that zig compiled stays private.
        trie = llvm(OBJDUMP, "--macho", "--exports-trie", self.path).split("Exports trie:")[1].split()
        self.assertEqual(trie[1:], [ENTRY_POINT])
        external = llvm(NM, "-g", "--defined-only", self.path).split()
        self.assertEqual(external[1:], ["T", ENTRY_POINT])
        # The trie's address is the symbol's (the bundle's __TEXT starts at 0).
        self.assertEqual(int(trie[0], 16), int(external[0], 16))

    def test_runtime_names_stay_in_the_symbol_table_as_private_ones(self):
        # Backtraces take function names from the symbol table (dladdr reads
        # it): the runtime's names and the module's own are still there,
        # defined and private.
        described = {line.rsplit(" ", 1)[1]: line for line in llvm(NM, "-m", self.path).splitlines()}
        for name in ("___cxa_throw", "__ZSt9terminatev", "__Znwm"):
            self.assertRegex(described.get(name, ""), r"^[0-9a-f]+ \(__TEXT,__text\) non-external ")

    def test_code_signature_covers_every_page(self):
        # The kernel maps no arm64 code without a valid signature: an ad-hoc
        # one (no certificate), SHA-256 hashes of every 4 KiB page up to the
        # signature itself, which the linker writes at the file's end (as
        # Apple's linker, with pages smaller than the kernel's 16 KiB). No
        # x86_64 image is signed: macOS runs it unsigned.
        signature = [command for command in load_commands(self.path) if command["cmd"] == "LC_CODE_SIGNATURE"]
        if self.machine == "x86_64":
            self.assertEqual(signature, [])
            return
        offset, size = int(signature[0]["dataoff"]), int(signature[0]["datasize"])
        self.assertEqual(offset + size, len(self.data))
        blob = self.data[offset:]
        magic, _, count = struct.unpack_from(">III", blob, 0)
        self.assertEqual(magic, 0xFADE0CC0)  # the embedded signature
        slot, directory = struct.unpack_from(">II", blob, 12)
        self.assertEqual(slot, 0)  # the code directory
        (magic, _, _, flags, hash_offset, _, _, code_slots, code_limit, hash_size, hash_type, _,
         page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob, directory)
        self.assertEqual((magic, flags & 0x2, hash_size, hash_type, page_shift, code_limit),
                         (0xFADE0C02, 0x2, 32, 2, 12, offset))
        pages = [self.data[start:min(start + 4096, offset)] for start in range(0, offset, 4096)]
        self.assertEqual(code_slots, len(pages))
        stored = blob[directory + hash_offset:directory + hash_offset + 32 * code_slots]
        self.assertEqual(stored, b"".join(hashlib.sha256(page).digest() for page in pages))


MODULES = os.environ.get("QUOBBLE_MACOS_MODULES", "").split(os.pathsep)


@unittest.skipUnless(len(MODULES) == 2, "QUOBBLE_MACOS_MODULES names no x86_64 and arm64 modules")
class MacosModule(MacosModuleChecks, unittest.TestCase):
    machine = "x86_64"

    def module_bytes(self):
        with open(MODULES[{"x86_64": 0, "arm64": 1}[self.machine]], "rb") as module:
            return module.read()


class Arm64MacosModule(MacosModule):
    machine = "arm64"


@unittest.skipUnless(len(MODULES) == 2 and os.environ.get("QUOBBLE_MACOS_AGAIN"),
                     "QUOBBLE_MACOS_AGAIN names no second build of the arm64 module")
class ReproducibleTest(unittest.TestCase):
    def test_the_same_bytes_from_another_build_folder(self):
        with open(MODULES[1], "rb") as first, open(os.environ["QUOBBLE_MACOS_AGAIN"], "rb") as again:
            self.assertTrue(first.read() == again.read(), "%s and %s differ" % (MODULES[1],
                                                                                 os.environ["QUOBBLE_MACOS_AGAIN"]))


if __name__ == "__main__":
    unittest.main()
