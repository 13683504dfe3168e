// PyPy keeps the dictionary of every extension module it has initialised
// and, when the same file is imported again, hands out a new module with a
// copy of it, without calling PyInit_quobble. The guard is a finder at the
// front of sys.meta_path that refuses that import as the entry point refuses
// a second initialisation. CPython calls the entry point again, and needs no
// guard.
#pragma once

#include "binding/error.hpp"

namespace quobble::lib {

// Installs the guard for `module`, the module just initialised, which the
// guard keeps. Importing the file that `module` came from (its __file__)
// under its __name__ then raises ImportError(`refusal`).
binding::Result<void> install_reimport_guard(PyObject* module, const char* refusal);

}  // namespace quobble::lib
