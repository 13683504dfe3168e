// Ownership of Python references, and the calls that must not fail.
//
// A plain PyObject* is always borrowed: it is never released by the code
// that holds it. An Owned holds one strong reference and releases it exactly
// once; whether a C API result is new or borrowed is said at the call site
// with Owned::steal or Owned::borrow.
#pragma once

#include <source_location>
#include <utility>

#include "binding/python.hpp"
#include "core/failure.hpp"

namespace quobble::binding {

class Owned {
 public:
  Owned() noexcept = default;

  // Takes over a new reference (which may be null).
  [[nodiscard]] static Owned steal(PyObject* object) noexcept { return Owned(object); }
  // Makes a new reference from a borrowed one (which may be null).
  [[nodiscard]] static Owned borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return Owned(object);
  }

  Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    Owned(std::move(other)).swap(*this);
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { Py_XDECREF(object_); }

  PyObject* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Hands the reference to the caller, who must release it.
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }

  void swap(Owned& other) noexcept { std::swap(object_, other.object_); }

 private:
  explicit Owned(PyObject* object) noexcept : object_(object) {}

  PyObject* object_ = nullptr;
};

// For calls whose failure the module cannot recover from: the pending
// exception is printed and cleared, then the internal failure "Python API
// call failed" is raised.
[[noreturn]] inline void fail_python_call(std::source_location location = std::source_location::current()) {
  PyErr_Print();
  core::fail("Python API call failed", location);
}

// A new reference from a C API call that reports failure with NULL, which
// fails as fail_python_call() does.
inline Owned owned_or_fail(PyObject* new_reference,
                           std::source_location location = std::source_location::current()) {
  if (new_reference != nullptr) [[likely]]
    return Owned::steal(new_reference);
  fail_python_call(location);
}

}  // namespace quobble::binding
