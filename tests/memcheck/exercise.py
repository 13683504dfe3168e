"""Drives every path of the module once, for a run under valgrind: success
and error paths of sum_as_string, a failure that comes back from Python
code, and a game that ends in a failure, then one that is won."""

import ctypes
import os
import sys

sys.path[:0] = [sys.argv[1], os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "python")]
import quobble  # noqa: E402
import support  # noqa: E402
from fixtures import Index, RaisingIndex  # noqa: E402

InternalFailure = support.internal_failure_class()

calls = [
    ((1, 2), {}), ((), {"a": 1, "b": 2}), ((1,), {"b": 2}), ((2 ** 64 - 1, 2 ** 64 - 1), {}),
    ((1, 2, 3), {}), ((1, 2), {"c": 3}), ((1,), {"a": 2}), ((), {}), ((1,), {"\udc80": 1}),
    (("x", 1), {}), ((1, -1), {}), ((2 ** 64, 1), {}), ((Index(7), True), {}),
    ((RaisingIndex(lambda: TypeError("t")), 1), {}), ((RaisingIndex(lambda: ValueError("v")), 1), {}),
    ((RaisingIndex(lambda: InternalFailure("resumed")), 1), {}),
]
for args, kwargs in calls:
    try:
        quobble.sum_as_string(*args, **kwargs)
    except BaseException as error:  # noqa: B902 - every outcome is fine here
        str(error)

call = ctypes.pythonapi.PyObject_Call
call.restype = ctypes.py_object
call.argtypes = [ctypes.py_object] * 3
try:
    call(quobble.sum_as_string, (1, 2), {1: 2})
except TypeError:
    pass

# Standard input holds a line that is not UTF-8, then the numbers 1 to 100.
try:
    quobble.guess_the_number()
except InternalFailure:
    pass
quobble.guess_the_number()
os.write(2, b"exercise: done\n")
