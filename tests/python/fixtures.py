"""Argument and keyword objects shared by the sum_as_string tests."""


class Index(object):
    """Converts through __index__ only."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class RaisingIndex(object):
    """__index__ raises what `make_error()` returns, on every call."""

    def __init__(self, make_error):
        self.make_error = make_error

    def __index__(self):
        raise self.make_error()


class IntWithBrokenIndex(int):
    def __index__(self):
        raise AssertionError("__index__ of an int subclass must not be called")


class KeyStrError(Exception):
    pass


class UnprintableKey(object):
    """A keyword name whose str() fails."""

    def __hash__(self):
        return 17

    def __str__(self):
        raise KeyStrError("no text for this key")


class ModulelessMeta(type):
    @property
    def __module__(cls):
        raise AttributeError("no __module__ here")


class ModulelessUnprintableKey(UnprintableKey, metaclass=ModulelessMeta):
    pass


class TextlessStr(str):
    """A str whose str() fails."""

    def __str__(self):
        raise KeyStrError("no text for this key")


class SelfNamedKey(TextlessStr):
    """Its class's __module__ is an instance of the class itself, so the
    module's name cannot be printed by str() either."""


SelfNamedKey.__module__ = SelfNamedKey("named")


class NumberedModuleKey(UnprintableKey):
    """Its class's __module__ is not a str."""


NumberedModuleKey.__module__ = 5


class TypeErrorSubclass(TypeError):
    pass


class RaisingHook(object):
    """Usable as an argument and as a keyword name; __index__ and __str__
    raise what `make_error()` returns."""

    def __init__(self, make_error):
        self.make_error = make_error

    def __hash__(self):
        return 5

    def __index__(self):
        raise self.make_error()

    def __str__(self):
        raise self.make_error()


class Unprintable(object):
    def __str__(self):
        raise ValueError("unprintable value")
