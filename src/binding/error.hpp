// Errors: Python exceptions held by the module and not yet raised, the
// InternalFailure class, and the call boundary that raises them.
//
// Every fallible step returns a value or a PendingError; only the call
// boundary raises one into the interpreter. Errors that the module makes
// itself stay a class and a message until they are raised, so a path that
// drops one never builds an exception object.
#pragma once

#include <expected>
#include <optional>
#include <utility>
#include <variant>

#include "binding/reference.hpp"
#include "core/failure.hpp"
#include "platform/memory.hpp"

namespace quobble::binding {

using platform::Text;

// An exception taken out of the interpreter, in the three parts that
// PyErr_Fetch gives. It is normalised only as normalize() and
// fetch_normalized() return it; one fetched as it was set may have a null
// `value`, or one that is not yet an instance of `type`.
struct TakenError {
  Owned type;
  Owned value;
  Owned traceback;
};

class PendingError {
 public:
  // An exception of a built-in class, e.g. PyExc_TypeError, with a message.
  static PendingError deferred(PyObject* type, Text message) {
    return PendingError(Deferred{type, std::move(message)});
  }
  // An InternalFailure with a message; the class is looked up when raised.
  static PendingError internal_failure(Text message) {
    return PendingError(Deferred{nullptr, std::move(message)});
  }

  // An exception already taken out of the interpreter.
  static PendingError taken(TakenError error) { return PendingError(std::move(error)); }

  // Takes the exception that is set in the interpreter, clearing it there;
  // nothing when none is set. An InternalFailure that comes back from Python
  // code is reported and resumed as an internal failure instead.
  static std::optional<PendingError> take();
  // Like take(), for a C API call that reported failure: when it set no
  // exception, a SystemError says so.
  static PendingError take_after_failure();

  // Hands the exception to the interpreter.
  void raise() &&;
  // The exception as a normalised TakenError: `value` is an instance of
  // `type`.
  TakenError normalize() &&;

 private:
  struct Deferred {
    PyObject* type;  // borrowed built-in class; null for InternalFailure
    Text message;
  };

  explicit PendingError(Deferred deferred) : state_(std::move(deferred)) {}
  explicit PendingError(TakenError taken) : state_(std::move(taken)) {}

  std::variant<Deferred, TakenError> state_;
};

template <class T>
using Result = std::expected<T, PendingError>;

// Takes the current exception out of the interpreter and normalises it,
// without looking at its class. Empty when none is set.
TakenError fetch_normalized() noexcept;

// A new reference from a C API call that reports failure with NULL; on
// NULL, the pending Python exception as the error.
Result<Owned> owned_or_error(PyObject* new_reference);

// One line naming the error's class, instance and traceback by their repr().
Text describe_error(const TakenError& error);

// The Python class `native_runtime.InternalFailure`: a borrowed reference,
// created on first use and kept for the life of the process. Raises an
// internal failure if it cannot be created.
PyObject* internal_failure_type();

// ----------------------------------------------------------- the boundary
//
// The wrapper around every entry from the interpreter. A body returns a new
// reference or a PendingError, or throws an InternalFailure. The boundary
// turns each into CPython's return rule: a new reference, or NULL with
// exactly one exception set. It is noexcept: no C++ exception ever unwinds
// into the interpreter.

// Raises `error` in the interpreter once the body is over. A failure here
// cannot be handed to Python any more, so it ends the process.
[[gnu::cold]] void raise_at_boundary(PendingError error) noexcept;

template <class Body>
[[gnu::always_inline]] inline PyObject* call_boundary(Body&& body) noexcept {
  std::optional<PendingError> error;
  try {
    Result<Owned> result = std::forward<Body>(body)();
    if (result) [[likely]]
      return result->release();
    error.emplace(std::move(result).error());
  } catch (const core::InternalFailure& failure) {
    error.emplace(PendingError::internal_failure(failure.message()));
  } catch (...) {
    core::fatal_error("a native exception other than an internal failure reached the call boundary");
  }
  raise_at_boundary(std::move(*error));
  return nullptr;
}

}  // namespace quobble::binding
