// The entry functions that the interpreter calls for the module's functions.
#pragma once

#include "binding/python.hpp"

namespace quobble::module {

// METH_VARARGS | METH_KEYWORDS
PyObject* sum_as_string_entry(PyObject* module, PyObject* positional, PyObject* keywords) noexcept;
// METH_NOARGS
PyObject* guess_the_number_entry(PyObject* module, PyObject* unused) noexcept;

}  // namespace quobble::module
