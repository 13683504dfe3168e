// The text of Python objects, for messages. The first three sit below the
// error handling (binding/error.* describes an error with repr_text): an
// exception that one of them leaves set is the caller's to take.
// object_text sits above it, and settles a failed str() itself.
#pragma once

#include <optional>

#include "binding/reference.hpp"
#include "platform/memory.hpp"

namespace quobble::binding {

using platform::Text;

// The text of a `str` object as UTF-8; characters that UTF-8 cannot carry,
// such as lone surrogates, become U+FFFD.
Text unicode_text(PyObject* unicode);

// The text of str(object), or nothing with the exception of str() left set.
std::optional<Text> str_text(PyObject* object);

// repr(object), or a placeholder when repr() fails (its error is dropped).
Text repr_text(PyObject* object);

// The text of str(object) for use inside a message. When str() fails, the
// error goes to the interpreter's unraisable hook and the text names the
// object's type instead: "<unprintable MODULE.NAME object>", with the
// type's __module__ and __name__ taken only when both are str objects, and
// "<unprintable object>" otherwise. Holds its own reference to `object`
// throughout, so a borrowed one is enough.
Text object_text(PyObject* object);

}  // namespace quobble::binding
