// The calling thread and the interpreter: whether the interpreter runs with
// a GIL, and detaching from it while native code waits.
#pragma once

#include "binding/python.hpp"
#include "binding/reference.hpp"

namespace quobble::binding {

// Whether this binary may run in an interpreter without a GIL: the abi3t
// one, which loads into free-threaded CPython too.
#if defined(Py_TARGET_ABI3T)
inline constexpr bool may_run_without_gil = true;
#else
inline constexpr bool may_run_without_gil = false;
#endif

// Whether the running interpreter has a GIL now. Every build that the abi3
// binary loads into has one. The abi3t binary also loads into a
// free-threaded CPython, which runs without one unless started with
// -X gil=1 (or PYTHON_GIL=1) or made to take it by a module that needs it;
// it asks sys._is_gil_enabled() at each call, since the answer can change
// from "no" to "yes" while the process runs. Where the interpreter cannot
// say, the answer is "no": detaching is right with a GIL too.
inline bool interpreter_has_gil() {
#if defined(Py_TARGET_ABI3T)
  const Owned is_gil_enabled = Owned::steal(PySys_GetAttrString("_is_gil_enabled"));
  if (!is_gil_enabled) {
    PyErr_Clear();
    return false;
  }
  const Owned answer = Owned::steal(PyObject_CallObject(is_gil_enabled.get(), nullptr));
  if (!answer) {
    PyErr_Clear();
    return false;
  }
  const int enabled = PyObject_IsTrue(answer.get());
  if (enabled < 0) PyErr_Clear();
  return enabled > 0;
#else
  return true;
#endif
}

// The calling thread detached from the interpreter for the object's life:
// it may then touch no Python object, and other threads (a garbage
// collection that stops the world among them) go on without waiting for it.
// An exception that leaves the scope reattaches on its way out.
class Detached {
 public:
  Detached() noexcept : state_(PyEval_SaveThread()) {}
  ~Detached() { PyEval_RestoreThread(state_); }
  Detached(const Detached&) = delete;
  Detached& operator=(const Detached&) = delete;

 private:
  PyThreadState* state_;
};

}  // namespace quobble::binding
