// PyPy keeps the dictionary of every extension module it has initialised
// and, when the same file is made into a module again, hands out a module
// with a copy of it, without calling PyInit_quobble. Every way of making an
// extension module (the import statement, importlib.util.module_from_spec,
// a loader's load_module) ends in the interpreter's _imp.create_dynamic(module_spec),
// so the guard takes that function's place and refuses there as the entry
// point refuses a second initialisation. Looking a module up (find_spec) and reloading, which
// create nothing, stay as they are. CPython calls the entry point again, and
// needs no guard.
#pragma once

#include "binding/error.hpp"

namespace quobble::module {

// Installs the guard for `module`, the module just initialised, which the
// guard keeps. Making a module named `name` (or ending in `.name`) from the
// file that `module` came from (its __file__) then raises
// ImportError(`refusal`).
binding::Result<void> install_reimport_guard(PyObject* module, const char* name, const char* refusal);

}  // namespace quobble::module
