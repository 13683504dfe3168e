// The text of Python objects, for messages. Below the error handling: an
// exception that one of these leaves set is the caller's to take.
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

}  // namespace quobble::binding
