// A test module that calls an init function as an embedding may: from C,
// on a thread of its own that runs no Python code, so that the interpreter
// has no frame on it.
#include <cstdint>
#include <thread>

#include "binding/reference.hpp"

namespace {

using quobble::binding::Owned;

using InitFunction = PyObject* (*)();

// What the init function gave: a module, or the error it left set.
struct Initialised {
  Owned module;
  Owned error_type;
  Owned error_value;
  Owned error_traceback;
};

Initialised call_with_interpreter(InitFunction init) {
  const PyGILState_STATE state = PyGILState_Ensure();
  Initialised outcome;
  outcome.module = Owned::steal(init());
  if (!outcome.module) {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    outcome.error_type = Owned::steal(type);
    outcome.error_value = Owned::steal(value);
    outcome.error_traceback = Owned::steal(traceback);
  }
  PyGILState_Release(state);
  return outcome;
}

// initialise_on_native_thread(address): calls the init function at
// `address` (an int) on a new native thread and returns what it made, or
// raises the error it set.
PyObject* initialise_on_native_thread(PyObject*, PyObject* address) noexcept {
  const auto init =
      reinterpret_cast<InitFunction>(static_cast<std::uintptr_t>(PyLong_AsUnsignedLongLong(address)));
  if (PyErr_Occurred() != nullptr) return nullptr;
  Initialised outcome;
  PyThreadState* saved = PyEval_SaveThread();
  std::thread([&] { outcome = call_with_interpreter(init); }).join();
  PyEval_RestoreThread(saved);
  if (outcome.module) return outcome.module.release();
  if (!outcome.error_type) {
    PyErr_SetString(PyExc_SystemError, "the init function returned NULL without an error");
    return nullptr;
  }
  PyErr_Restore(outcome.error_type.release(), outcome.error_value.release(),
                outcome.error_traceback.release());
  return nullptr;
}

PyMethodDef methods[] = {
    {"initialise_on_native_thread", initialise_on_native_thread, METH_O,
     "initialise_on_native_thread(address)\n--\n\nCalls the init function at `address` on a native thread "
     "with no Python frame, and returns its module."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "embedding_probe", nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

QUOBBLE_EXPORT PyObject* PyInit_embedding_probe() { return PyModule_Create(&definition); }
