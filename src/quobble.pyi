# Types of the quobble extension module, for type checkers.
import sys

if sys.version_info >= (3, 8):
    from typing import SupportsIndex
else:
    from typing_extensions import SupportsIndex

__all__ = ["sum_as_string", "guess_the_number"]

def sum_as_string(a: SupportsIndex, b: SupportsIndex) -> str: ...
def guess_the_number() -> None: ...
