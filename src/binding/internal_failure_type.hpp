// The Python class `native_runtime.InternalFailure`.
#pragma once

#include "binding/python.hpp"

namespace quobble::binding {

// A borrowed reference to the class, created on first use and kept for the
// life of the process. Raises an internal failure if it cannot be created.
PyObject* internal_failure_type();

}  // namespace quobble::binding
