"""Backtraces name the functions of the module file that is loaded, not of
whatever file sits at the module's path when the report is written: the
file may have been replaced, deleted or moved since, or left behind by a
change of directory when it was loaded by a relative path."""

import ctypes
import mmap
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import textwrap
import unittest

import support  # puts the module under test first on sys.path
import quobble

# The byte order of the module's ELF fields: this machine's, which loads it
# (big end first on IBM Z).
ELF_ORDER = "<" if sys.byteorder == "little" else ">"
# The GNU build-id note's header: name size 4, 20 bytes of SHA-1, type 3,
# and the name.
BUILD_ID_NOTE = struct.pack(ELF_ORDER + "III", 4, 20, 3) + b"GNU\0"
IMPOSTOR_NAME = b"impostr"

# Loads the module by the relative path argv[1], as CPython 3.6 to 3.8 do
# for a relative sys.path entry (the loader given the name and the path
# directly keeps the path relative under every version), does argv[2] to its file or to the working folder,
# and then fails inside the module. Says on stdout whether the links of
# /proc/self/map_files open in this process.
CHILD = textwrap.dedent(r"""
    import importlib.machinery, os, sys, types
    path, action = sys.argv[1], sys.argv[2]
    loader = importlib.machinery.ExtensionFileLoader("quobble", path)
    module = loader.create_module(types.SimpleNamespace(name="quobble", origin=path))
    loader.exec_module(module)
    if action == "moved":
        os.rename(path, path + ".moved")
    elif action == "replaced":
        os.rename("impostor.so", path)
    elif action == "deleted":
        os.remove(path)
    elif action == "elsewhere":
        os.chdir(os.path.join(os.pardir, "elsewhere"))
    try:
        module.guess_the_number()
    except BaseException:
        pass
    try:
        # The link of a file's mapping as /proc/self/maps shows it, by the
        # name the symbolizer opens: under qemu for a 32-bit machine, maps
        # shows the emulated addresses and map_files the host's, which do
        # not meet. Anonymous mappings (the sanitizers' shadow memory, low
        # in the address space) have no link.
        with open("/proc/self/maps") as maps:
            mapped = [line.split() for line in maps]
        start, end = [fields for fields in mapped if fields[5:] and fields[5].startswith("/")][0][0].split("-")
        link = "%x-%x" % (int(start, 16), int(end, 16))
        os.close(os.open(os.path.join("/proc/self/map_files", link), os.O_RDONLY))
        readable = True
    except OSError:
        readable = False
    sys.stdout.flush()
    os.write(1, b"\nmap_files readable: %d\n" % readable)
""")

# What the child does before the failure, and whether the frames of the
# module are named when the mapped file can only be found by its path.
CASES = [
    ("unchanged", True),
    ("moved", True),      # the kernel's name of the mapping follows it
    ("elsewhere", True),  # an impostor at the relative path there
    ("replaced", False),  # an impostor renamed over the module
    ("deleted", False),
]

PR_CAPBSET_DROP = 24
CAP_SYS_ADMIN = 21
CAP_CHECKPOINT_RESTORE = 40


def without_build_id(image):
    """The file with its build-id note turned into a note of another type."""
    at = image.find(BUILD_ID_NOTE)
    if at < 0:
        return image
    return image[:at + 8] + struct.pack(ELF_ORDER + "I", 0x7e57) + image[at + 12:]


def impostor_of(image):
    """Another build of the module as far as a reader can tell: the same
    layout, every name with `quobble` in it renamed, another build-id."""
    image = image.replace(b"quobble", IMPOSTOR_NAME)
    at = image.find(BUILD_ID_NOTE)
    if at >= 0:
        start = at + len(BUILD_ID_NOTE)
        image = image[:start] + bytes(b ^ 0xff for b in image[start:start + 20]) + image[start + 20:]
    return image


def drop_capabilities():
    """Run in the child before exec: takes the capabilities that open
    /proc/self/map_files out of the bounding set, so that even root loses
    them at exec."""
    libc = ctypes.CDLL(None, use_errno=True)
    for capability in (CAP_SYS_ADMIN, CAP_CHECKPOINT_RESTORE):
        libc.prctl(ctypes.c_int(PR_CAPBSET_DROP), ctypes.c_ulong(capability),
                   ctypes.c_ulong(0), ctypes.c_ulong(0), ctypes.c_ulong(0))


def maps_agree_with_stat(folder):
    """Whether /proc/self/maps shows a file of `folder` with the device and
    inode that stat() gives (overlay file systems show the layer's)."""
    path = os.path.join(os.path.realpath(folder), "probe")
    with open(path, "wb") as f:
        f.write(b"\0" * mmap.PAGESIZE)
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ):
        with open("/proc/self/maps") as maps:
            lines = [line.split() for line in maps if line.rstrip("\n").endswith(path)]
    status = os.stat(path)
    os.remove(path)
    if not lines:
        return False
    major, minor = (int(part, 16) for part in lines[0][3].split(":"))
    return (major, minor, int(lines[0][4])) == (os.major(status.st_dev), os.minor(status.st_dev),
                                                  status.st_ino)


@unittest.skipUnless(sys.platform.startswith("linux"), "ELF backtraces")
class BacktraceNamesTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        with open(quobble.__file__, "rb") as f:
            cls.module = f.read()
        cls.module_name = os.path.basename(quobble.__file__)

    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)

    def run_failure(self, image, action, drop=False, planted=None):
        """Loads `image` as the module in a child, does `action`, fails, and
        returns the frames of the backtrace and whether the child could
        open the links of /proc/self/map_files. `planted(path)`, if given,
        puts something at `path`, the name /proc/self/maps gives the module
        once it is deleted, before the child starts."""
        work = os.path.join(self.root, "work")
        elsewhere = os.path.join(self.root, "elsewhere")
        for folder in (work, elsewhere):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(os.path.join(folder, "mod"))
        relative = os.path.join("mod", self.module_name)
        impostor = impostor_of(image)
        for path, contents in [(os.path.join(work, relative), image),
                               (os.path.join(work, "impostor.so"), impostor),
                               (os.path.join(elsewhere, relative), impostor)]:
            with open(path, "wb") as f:
                f.write(contents)
        if planted:
            planted(os.path.realpath(os.path.join(work, relative)) + " (deleted)")
        env = dict(os.environ, QUOBBLE_BACKTRACE="1")
        result = subprocess.run([sys.executable, "-c", CHILD, relative, action], cwd=work, env=env,
                                input=b"\xff\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=drop_capabilities if drop else None, timeout=60)
        self.assertNotIn(IMPOSTOR_NAME, result.stderr)
        readable = re.search(rb"\nmap_files readable: (\d)\n$", result.stdout)
        self.assertTrue(readable, result.stdout)
        lines = result.stderr.split(b"stack backtrace:\n", 1)
        self.assertEqual(len(lines), 2, result.stderr)
        # Each frame on a line of its own, its number right-aligned in four
        # columns: no line for a place, which Linux's frames go without.
        body = lines[1].split(b"\n")
        self.assertEqual(body.pop(), b"", result.stderr)
        self.assertTrue(body, result.stderr)
        frames = []
        for index, line in enumerate(body):
            number = b"%4d: " % index
            self.assertEqual(line[:len(number)], number, result.stderr)
            frames.append(line[len(number):])
        return frames, readable.group(1) == b"1"

    def assertFrames(self, frames, reference, named):
        """`frames` are `reference`'s, where the frames of the module go
        without a name unless `named`."""
        unknown = re.compile(rb"<unknown> in \S*" + re.escape(self.module_name.encode()) + b"$")
        self.assertEqual(len(frames), len(reference), (frames, reference))
        for frame, expected in zip(frames, reference):
            if named or not expected.startswith(b"quobble::"):
                self.assertEqual(frame, expected, frames)
            else:
                self.assertRegex(frame, unknown)

    def test_module_carries_a_build_id(self):
        # Without one, a file found by its path is trusted only by device
        # and inode, which overlay file systems do not show alike.
        self.assertTrue(BUILD_ID_NOTE in self.module, "no GNU build-id note in " + quobble.__file__)

    def test_names_come_from_the_loaded_file(self):
        reference, privileged = self.run_failure(self.module, "unchanged")
        self.assertIn(b"quobble::core::fail", reference)
        self.assertIn(b"quobble::core::play_game", reference)
        runs = [(False, privileged)]
        if privileged:
            runs.append((True, False))
        inode_agrees = maps_agree_with_stat(self.root)
        for with_build_id in (True, False):
            image = self.module if with_build_id else without_build_id(self.module)
            for drop, expect_privileged in runs:
                for action, named_by_path in CASES:
                    with self.subTest(action=action, build_id=with_build_id, drop_capabilities=drop):
                        frames, readable = self.run_failure(image, action, drop)
                        if readable != expect_privileged:
                            self.skipTest("cannot drop the capabilities that open map_files")
                        named = readable or (named_by_path and (with_build_id or inode_agrees))
                        self.assertFrames(frames, reference, named)

    def test_what_sits_at_the_deleted_name_is_checked(self):
        # Once the module's file is deleted, /proc/self/maps names it
        # "<path> (deleted)", and without the links of map_files that path is
        # all there is to open. Whatever sits there now is used only if it is
        # the loaded file: the same build-id, or without one, the same device
        # and inode. A FIFO there is never opened to wait for a writer.
        reference, privileged = self.run_failure(self.module, "unchanged")
        inode_agrees = maps_agree_with_stat(self.root)
        plain = without_build_id(self.module)
        impostor = impostor_of(self.module)
        at = impostor.find(BUILD_ID_NOTE)
        self.assertGreaterEqual(at, 0)
        # The impostor with a build-id of 16 bytes, the first 16 of the
        # module's own: equal as far as the shorter one goes.
        original_id = self.module[at + len(BUILD_ID_NOTE):at + len(BUILD_ID_NOTE) + 20]
        truncated_id = (impostor[:at] + struct.pack(ELF_ORDER + "III", 4, 16, 3) + b"GNU\0" + original_id[:16]
                        + impostor[at + len(BUILD_ID_NOTE) + 16:])

        def contents(image):
            def plant(path):
                with open(path, "wb") as f:
                    f.write(image)
            return plant

        def hard_link(path):
            os.link(path[:-len(" (deleted)")], path)

        # (case, the module as loaded, what is planted, whether its frames
        # are named)
        cases = [
            ("fifo", self.module, os.mkfifo, False),
            ("same build", self.module, contents(self.module), True),
            ("other build", self.module, contents(impostor), False),
            ("build-id a prefix of the module's", self.module, contents(truncated_id), False),
            ("no build-id in the file", self.module, contents(without_build_id(impostor)), False),
            ("hard link, no build-id", plain, hard_link, inode_agrees),
            ("copy, no build-id", plain, contents(plain), False),
            ("module without build-id, file with one", plain, contents(impostor), False),
        ]
        for case, image, planted, named in cases:
            with self.subTest(case=case):
                frames, readable = self.run_failure(image, "deleted", drop=privileged, planted=planted)
                if readable:
                    self.skipTest("cannot drop the capabilities that open map_files")
                self.assertFrames(frames, reference, named)


if __name__ == "__main__":
    unittest.main()
