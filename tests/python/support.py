"""Shared helpers for the Python tests: where the module under test is, and
how to run a child interpreter that imports it.

QUOBBLE_MODULE_DIR names the folder that holds the built module (CTest sets
it to the build folder). Without it, the tests run against the module
installed in the running interpreter (from a wheel, say), imported as any
installed module is."""

import os
import platform
import subprocess
import sys
import unittest

if os.environ.get("QUOBBLE_MODULE_DIR"):
    MODULE_DIR = os.path.abspath(os.environ["QUOBBLE_MODULE_DIR"])
    if MODULE_DIR not in sys.path:
        sys.path.insert(0, MODULE_DIR)
else:
    import quobble as _installed
    MODULE_DIR = os.path.dirname(os.path.abspath(_installed.__file__))

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))

# Set by the sanitizer build's test run. AddressSanitizer reserves terabytes
# of address space and replaces the allocator, so a test that limits the
# address space (RLIMIT_AS) cannot run there.
SANITIZED = os.environ.get("QUOBBLE_SANITIZER") == "1"


def skip_if_sanitized(reason):
    return unittest.skipIf(SANITIZED, "under AddressSanitizer: " + reason)


# PyPy runs the module through its own emulation of the C API. It has no
# ctypes.pythonapi (the interpreter's C functions called from Python), no
# sys.getrefcount and no tracemalloc, and it frees objects when its garbage
# collector runs rather than when the last reference goes. Tests that probe
# those are skipped there with these.
PYPY = sys.implementation.name == "pypy"


def _has_python_api():
    try:
        import ctypes
    except ImportError:
        return False
    return hasattr(ctypes, "pythonapi")


PYTHON_API = _has_python_api()
needs_python_api = unittest.skipUnless(PYTHON_API, "needs ctypes.pythonapi, the interpreter's C API "
                                       "called from Python (PyPy has none)")
needs_refcounts = unittest.skipUnless(hasattr(sys, "getrefcount"),
                                      "needs sys.getrefcount (PyPy has no reference counts)")


def collect_garbage():
    """Frees what is no longer referenced, where the interpreter does not do
    it at once (PyPy)."""
    if PYPY:
        import gc
        for _ in range(3):
            gc.collect()


def module_file(directory=None):
    """The module's file in `directory` (by default MODULE_DIR): the stable-ABI
    name under CPython, the interpreter's own extension suffix under PyPy."""
    import glob
    found = sorted(glob.glob(os.path.join(directory or MODULE_DIR, "quobble.*so")))
    if len(found) != 1:
        raise AssertionError("expected one built module in %s, found %r" % (directory or MODULE_DIR, found))
    return found[0]

# Whether the module under test is the abi3t binary (CPython 3.15 and
# later, with or without the GIL) rather than the abi3 one.
ABI3T = module_file().endswith(".abi3t.so")

# Whether this interpreter runs without a GIL (a free-threaded CPython with
# the GIL off): the game then detaches while it waits, and reference counts
# are split between threads, so the tests of either skip there.
NO_GIL = not getattr(sys, "_is_gil_enabled", lambda: True)()
skip_without_gil = unittest.skipIf(NO_GIL, "the interpreter runs without a GIL")

# Children find the module and the shared test fixtures.
PRELUDE = "import sys; sys.path[:0] = [%r, %r]; import quobble\n" % (MODULE_DIR, TESTS_DIR)


def preloading(library):
    """LD_PRELOAD for a child that loads `library` after whatever this
    process preloads (the sanitizer runtime must stay first)."""
    preload = [name for name in os.environ.get("LD_PRELOAD", "").split(":") if name]
    return ":".join(preload + [library])


def _child_env(env):
    child_env = dict(os.environ)
    child_env.pop("QUOBBLE_BACKTRACE", None)
    if env:
        child_env.update(env)
    return child_env


def start_python(code, env=None, **popen_args):
    """Starts `code` in a child interpreter that has imported quobble and
    returns the Popen object; stdin, stdout and stderr are pipes unless
    popen_args say otherwise."""
    args = {"stdin": subprocess.PIPE, "stdout": subprocess.PIPE,
            "stderr": subprocess.PIPE}
    args.update(popen_args)
    return subprocess.Popen([sys.executable, "-c", PRELUDE + code],
                            env=_child_env(env), **args)


def run_python(code, stdin=b"", env=None, timeout=60, **popen_args):
    """Runs `code` in a child interpreter that has imported quobble.

    `stdin` is bytes to feed, or a file object / subprocess constant. Returns
    a CompletedProcess with bytes stdout and stderr, unless popen_args
    redirect them.
    """
    child_env = _child_env(env)
    args = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
    args.update(popen_args)
    if isinstance(stdin, bytes):
        return subprocess.run([sys.executable, "-c", PRELUDE + code], input=stdin,
                              env=child_env, timeout=timeout, **args)
    return subprocess.run([sys.executable, "-c", PRELUDE + code], stdin=stdin,
                          env=child_env, timeout=timeout, **args)


def internal_failure_class():
    """The InternalFailure class; it exists once quobble has been imported."""
    found = [c for c in BaseException.__subclasses__()
             if c.__module__ == "native_runtime" and c.__name__ == "InternalFailure"]
    if len(found) != 1:
        raise AssertionError("InternalFailure class not found: %r" % (found,))
    return found[0]


_py_object_call = []


def call_object(function, args, kwargs):
    """Calls function(*args, **kwargs) through PyObject_Call, which, unlike a
    Python-level call, lets a keyword dictionary with non-str keys through."""
    if not _py_object_call:
        import ctypes
        prototype = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object,
                                      ctypes.py_object, ctypes.py_object)
        _py_object_call.append(prototype(("PyObject_Call", ctypes.pythonapi)))
    return _py_object_call[0](function, args, kwargs)


# QUOBBLE_HOST_MACHINE names the machine of the computer that runs the tests
# (the arm64 root's tests run on x86_64, through qemu's user-mode emulation).
# Where the interpreter's machine is another, every system call goes through
# the emulator, which keeps some limits to itself; a test of such a limit is
# decorated with skip_if_emulated.
HOST_MACHINE = os.environ.get("QUOBBLE_HOST_MACHINE")
EMULATED = bool(HOST_MACHINE) and HOST_MACHINE != platform.machine()


def skip_if_emulated(reason):
    return unittest.skipIf(EMULATED, "%s emulated on %s: %s" % (platform.machine(), HOST_MACHINE, reason))
