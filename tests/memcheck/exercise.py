"""Drives every path of the module once, for a run under valgrind: success
and error paths of sum_as_string, a failure that comes back from Python
code, and a game that ends in a failure, then one that is won."""

import os
import sys

sys.path[:0] = [sys.argv[1], os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "python")]
import quobble  # noqa: E402
import support  # noqa: E402
from paths import sum_paths  # noqa: E402

InternalFailure = support.internal_failure_class()

# Every path of sum_as_string once; the resumed InternalFailure writes its
# report to standard error.
paths, _ = sum_paths(quobble.sum_as_string)
for path in paths:
    try:
        path.call()
    except BaseException as error:  # noqa: B902 - every outcome is fine here
        str(error)

# Standard input holds a line that is not UTF-8, then the numbers 1 to 100.
try:
    quobble.guess_the_number()
except InternalFailure:
    pass
quobble.guess_the_number()
os.write(2, b"exercise: done\n")
