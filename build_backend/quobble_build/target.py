"""What a build is for: the ABI, which the module's file name ending says
and the wheel's interpreter tags name, and the platform, which the wheel's
platform tag names."""

import re
import sys
import sysconfig

# One binary for every CPython from 3.6 on, through the stable ABI.
STABLE_ABI_SUFFIX = ".abi3.so"
INTERPRETER_TAGS = "cp36-abi3"
# The abi3t binary: CPython 3.15 and later, free-threaded or not. Its wheel
# carries both ABI tags, so that a CPython 3.15 with the GIL, which takes
# abi3 too, prefers it to the cp36-abi3 one.
ABI3T_SUFFIX = ".abi3t.so"
ABI3T_INTERPRETER_TAGS = "cp315-abi3.abi3t"


def default_extension_suffix():
    """The module's file name ending for the running interpreter: PyPy loads
    only modules built for its own ABI, CPython takes the stable ABI's."""
    if sys.implementation.name == "pypy":
        return sysconfig.get_config_var("EXT_SUFFIX")
    # A free-threaded CPython 3.15 or later gets the abi3t binary, the only
    # one it loads. One with the GIL gets the abi3 binary, which the wheel
    # command also ships for every CPython 3 and is tested under each of
    # them. A free-threaded 3.13 or 3.14 is refused at configure.
    if sysconfig.get_config_var("Py_GIL_DISABLED") and sys.version_info >= (3, 15):
        return ABI3T_SUFFIX
    return STABLE_ABI_SUFFIX


def interpreter_tags(extension_suffix):
    """The wheel's interpreter and ABI tags for a module file that ends in
    `extension_suffix`: cp36-abi3, or for PyPy's .pypy39-pp73-x86_64-linux-gnu.so,
    pp39-pypy39_pp73."""
    if extension_suffix == STABLE_ABI_SUFFIX:
        return INTERPRETER_TAGS
    if extension_suffix == ABI3T_SUFFIX:
        return ABI3T_INTERPRETER_TAGS
    match = re.match(r"^\.pypy(\d)(\d+)-pp(\d+)-[A-Za-z0-9_-]+\.so$", extension_suffix)
    if match is None:
        raise RuntimeError("quobble builds for CPython's stable ABI (.abi3.so, .abi3t.so) or for a PyPy "
                           "(.pypyXY-ppNN-<platform>.so), not for %r" % extension_suffix)
    major, minor, pypy_abi = match.groups()
    return "pp%s%s-pypy%s%s_pp%s" % (major, minor, major, minor, pypy_abi)


def platform_tags():
    """The platform tag of this machine (linux_x86_64, say): a module built
    here needs this machine's C library. scripts/build-wheels gives the
    manylinux tags, after its release check."""
    return [re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())]
