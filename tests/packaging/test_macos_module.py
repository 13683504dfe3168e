"""The macOS modules that zig builds (tests/CMakeLists.txt), read from the
file: what macOS's loader will see. QUOBBLE_MACOS_MODULES names them,
x86_64 first, then arm64."""

import os
import unittest

import macho

HERE = os.path.dirname(os.path.abspath(__file__))
STABLE_ABI = os.path.join(HERE, "..", "..", "cmake", "stable_abi.txt")


def stable_abi_names():
    with open(STABLE_ABI) as listing:
        return {line.split()[0] for line in listing if line.strip()}


class MacosModule(unittest.TestCase):
    MODULES = os.environ.get("QUOBBLE_MACOS_MODULES", "").split(os.pathsep)

    def setUp(self):
        if len(self.MODULES) != 2:
            self.skipTest("QUOBBLE_MACOS_MODULES names no x86_64 and arm64 modules")

    def read(self, machine):
        path = self.MODULES[{"x86_64": 0, "arm64": 1}[machine]]
        with open(path, "rb") as module:
            return macho.MachO(module.read())

    def test_header_and_minimum_version(self):
        for machine in ("x86_64", "arm64"):
            with self.subTest(machine):
                image = self.read(machine)
                self.assertEqual(image.machine, machine)
                self.assertEqual(image.file_type, "dylib")
                self.assertEqual(image.minimum_macos(), ("11.0.0", "LC_BUILD_VERSION"))
                self.assertIn(macho.LC_FUNCTION_STARTS, image.command_kinds())

    def test_only_the_system_library_and_the_interpreter(self):
        # The interpreter's names are looked up at load time (ordinal 0xfe),
        # each one of the stable ABI's; all else comes from libSystem
        # (ordinal 1), the one library loaded.
        allowed = stable_abi_names()
        for machine in ("x86_64", "arm64"):
            with self.subTest(machine):
                image = self.read(machine)
                self.assertEqual(image.libraries(), ["/usr/lib/libSystem.B.dylib"])
                undefined = image.undefined()
                from_python = {name[1:] for name, ordinal in undefined.items()
                               if ordinal == macho.DYNAMIC_LOOKUP_ORDINAL}
                self.assertIn("PyModule_Create2", from_python)
                self.assertEqual(from_python - allowed, set())
                self.assertEqual({name for name, ordinal in undefined.items()
                                  if ordinal not in (1, macho.DYNAMIC_LOOKUP_ORDINAL)}, set())
                self.assertEqual({name for name in undefined if name.startswith("_Py")
                                  and undefined[name] != macho.DYNAMIC_LOOKUP_ORDINAL}, set())

    def test_entry_point_exported(self):
        for machine in ("x86_64", "arm64"):
            with self.subTest(machine):
                image = self.read(machine)
                self.assertIn("_PyInit_quobble", image.exports_trie())
                self.assertIn("_PyInit_quobble", image.defined_external())

    def test_arm64_ad_hoc_signature_covers_every_page(self):
        # The kernel maps no arm64 code without a valid signature: an ad-hoc
        # one (no certificate), SHA-256 hashes of every 16 KiB page up to the
        # signature itself.
        image = self.read("arm64")
        signature = image.code_signature()
        self.assertIsNotNone(signature)
        self.assertTrue(signature["flags"] & macho.CS_ADHOC)
        self.assertEqual(signature["hash_type"], macho.CS_HASHTYPE_SHA256)
        self.assertEqual(signature["page_size"], 16384)
        self.assertEqual(signature["code_limit"], signature["signature_offset"])
        self.assertEqual(signature["code_slots"], (signature["code_limit"] + 16383) // 16384)
        self.assertEqual(signature["pages_match"], [True] * signature["code_slots"])


if __name__ == "__main__":
    unittest.main()
