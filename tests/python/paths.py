"""Every path through sum_as_string, in the one list that the leak test,
the memcheck run and the soak share."""

from fixtures import (Index, IntWithBrokenIndex, ModulelessUnprintableKey, RaisingIndex, TypeErrorSubclass,
                      UnprintableKey)
import support


class Name(str):
    pass


class SumPath(object):
    """One path: a name, a call without arguments, the class of what it
    returns or raises, and whether it writes a failure report (an
    InternalFailure from Python code is resumed, with a report on standard
    error)."""

    def __init__(self, name, call, outcome, reports=False):
        self.name = name
        self.call = call
        self.outcome = outcome
        self.reports = reports


def sum_paths(sum_as_string, with_reports=True):
    """The paths, and every object they use (for reference-count checks).
    The calls that give a keyword name that is not a str (through
    PyObject_Call) need ctypes.pythonapi and are left out without it; those
    that write a failure report are left out without `with_reports` (they
    need the InternalFailure class, of which a process that has loaded
    another copy of the module code has two)."""
    # Objects made at run time, so that none is cached, interned or immortal.
    a = int("12345678901234567")
    b = int("76543210987654321")
    largest = 2 ** 64 - int("1")
    negative = -int("98765432109876543210")
    text = "".join(["x", "y"])
    real = float("1.5")
    unknown = "".join(["c", "c"])
    surrogate = "".join(["\udc80", "z"])
    name_a, name_b = Name("a"), Name("b")
    int_key = int("123456789012345678901")
    message = "".join(["bo", "om"])
    cause = KeyError("shared cause")

    def type_error_with_cause():
        error = TypeError("with a cause")
        error.__cause__ = cause
        return error

    index, not_an_int, int_subclass = Index(a), Index(text), IntWithBrokenIndex(b)
    with_cause = RaisingIndex(type_error_with_cause)
    subclass_error = RaisingIndex(lambda: TypeErrorSubclass("subclass"))
    value_error = RaisingIndex(lambda: ValueError("value"))
    unprintable, moduleless = UnprintableKey(), ModulelessUnprintableKey()
    f = sum_as_string

    paths = [
        SumPath("success, by position", lambda: f(a, b), str),
        SumPath("success, by keyword", lambda: f(a=a, b=b), str),
        SumPath("success, mixed, sum wraps", lambda: f(largest, b=largest), str),
        SumPath("success, __index__ and int subclass", lambda: f(**{name_a: index, name_b: int_subclass}), str),
        SumPath("too many positional", lambda: f(a, b, text), TypeError),
        SumPath("unexpected keyword", lambda: f(a, **{unknown: b}), TypeError),
        SumPath("unexpected keyword, not UTF-8", lambda: f(**{surrogate: b}), TypeError),
        SumPath("multiple values", lambda: f(a, **{name_a: b}), TypeError),
        SumPath("missing one", lambda: f(a), TypeError),
        SumPath("missing two", lambda: f(), TypeError),
        SumPath("not an integer", lambda: f(text, b), TypeError),
        SumPath("neither an integer", lambda: f(real, text), TypeError),
        SumPath("__index__ returns a non-int", lambda: f(a, not_an_int), TypeError),
        SumPath("__index__ raises TypeError with a cause", lambda: f(with_cause, b), TypeError),
        SumPath("__index__ raises a TypeError subclass", lambda: f(subclass_error, b), TypeErrorSubclass),
        SumPath("__index__ raises", lambda: f(a, value_error), ValueError),
        SumPath("negative", lambda: f(negative, b), OverflowError),
        SumPath("too large", lambda: f(a, largest + 1), OverflowError),
    ]
    if with_reports:
        internal_failure = support.internal_failure_class()
        failing = RaisingIndex(lambda: internal_failure(message))
        paths.append(SumPath("InternalFailure from __index__", lambda: f(failing, b), internal_failure,
                             reports=True))
    if support.PYTHON_API:
        call_object = support.call_object
        paths += [
            SumPath("success, through PyObject_Call", lambda: call_object(f, (a,), {name_b: b}), str),
            SumPath("unexpected keyword, not a str", lambda: call_object(f, (a, b), {int_key: b}), TypeError),
            SumPath("unexpected keyword, str() fails", lambda: call_object(f, (a,), {unprintable: b}), TypeError),
            SumPath("unexpected keyword, no __module__", lambda: call_object(f, (a,), {moduleless: b}), TypeError),
        ]
    objects = [a, b, largest, negative, text, real, unknown, surrogate, name_a, name_b, int_key, message, cause,
               index, not_an_int, int_subclass, with_cause, subclass_error, value_error, unprintable,
               moduleless, Index, RaisingIndex, IntWithBrokenIndex, Name, UnprintableKey, ModulelessUnprintableKey,
               TypeErrorSubclass]
    return paths, objects
