# Types of the quobble extension module, for type checkers.
import sys

if sys.version_info >= (3, 8):
    from typing import SupportsIndex
else:
    from typing_extensions import SupportsIndex

__all__ = ["sum_as_string", "guess_the_number"]

def sum_as_string(a: SupportsIndex, b: SupportsIndex) -> str:
    """Formats the sum of two numbers as string.

    `a` and `b` are unsigned 64-bit integers: an `int` (or an object with
    `__index__`) from 0 to 2**64 - 1, by position or by keyword. The sum
    wraps modulo 2**64: `sum_as_string(2**64 - 1, 1) == '0'`.

    Raises `TypeError` for a missing, extra or non-integer argument, and the
    interpreter's own `OverflowError` for an integer out of that range.
    """

def guess_the_number() -> None:
    """Plays a number-guessing game on the process's console.

    Draws a number from 1 to 100 and reads guesses, a line each, from file
    descriptor 0 (not `sys.stdin`), answering on file descriptor 1 (not
    `sys.stdout`), until one is right; then returns `None`. Lines that are
    not a number are skipped. Raises `EOFError` when input ends first. The
    interpreter lock is held while it waits for input.
    """
