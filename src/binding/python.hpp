// The one place that includes the interpreter's headers. Py_LIMITED_API is
// set by the build, so only the stable ABI is visible from here on.
#pragma once

#ifndef Py_LIMITED_API
#error "quobble is built against the stable ABI only: define Py_LIMITED_API"
#endif

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Marks the module's one exported function, the entry point.
#if defined(_WIN32)
#define QUOBBLE_EXPORT extern "C" __declspec(dllexport)
#else
#define QUOBBLE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Whether the type of `object` carries `flag` (Py_TPFLAGS_...). PyPy's
// PyType_GetFlags returns a signed long, CPython's an unsigned one.
inline bool has_type_flag(PyObject* object, unsigned long flag) {
  return (static_cast<unsigned long>(PyType_GetFlags(Py_TYPE(object))) & flag) != 0;
}
