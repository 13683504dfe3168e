// A test module that makes quobble's functions on a module object of the
// test's choosing, through the module's own add_functions, with
// PyModule_GetNameObject or without it. The Windows module goes without it
// where python3.dll does not export it; no Windows CPython runs here, so
// this is where that path meets a real interpreter.
#include "binding/error.hpp"
#include "module/module.hpp"

namespace {

using quobble::binding::Owned;
using quobble::binding::Result;

PyObject* add_functions(PyObject* module, quobble::module::GetNameObject name_lookup) noexcept {
  return quobble::binding::call_boundary([&]() -> Result<Owned> {
    if (Result<void> added = quobble::module::add_functions(module, name_lookup); !added)
      return std::unexpected(std::move(added).error());
    return Owned::borrow(Py_None);
  });
}

PyObject* with_lookup(PyObject*, PyObject* module) noexcept {
  return add_functions(module, &PyModule_GetNameObject);
}

PyObject* without_lookup(PyObject*, PyObject* module) noexcept { return add_functions(module, nullptr); }

PyMethodDef methods[] = {
    {"add_functions_with_lookup", with_lookup, METH_O,
     "add_functions_with_lookup(module)\n--\n\nquobble's functions on `module`, named by "
     "PyModule_GetNameObject."},
    {"add_functions_without_lookup", without_lookup, METH_O,
     "add_functions_without_lookup(module)\n--\n\nquobble's functions on `module`, named by its "
     "__name__ attribute."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "functions_probe", nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

QUOBBLE_EXPORT PyObject* PyInit_functions_probe() { return PyModule_Create(&definition); }
