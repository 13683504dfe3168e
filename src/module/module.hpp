// The module's functions, made on a module object: what the entry point
// does after the module is created, apart so that a test module can do it
// on a module object of its own.
#pragma once

#include "binding/error.hpp"

namespace quobble::module {

// The type of PyModule_GetNameObject: the module's __name__ as a new
// reference.
using GetNameObject = PyObject* (*)(PyObject* module);

// Makes the module's functions with `module` as their __self__, sets each
// as an attribute of `module` and appends its name to `module.__all__`.
// Their __module__ is the module's __name__: from `name_lookup`, or where
// that is null, from the __name__ attribute, which must then be a str.
binding::Result<void> add_functions(PyObject* module, GetNameObject name_lookup);

}  // namespace quobble::module
