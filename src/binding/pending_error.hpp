// Python exceptions held by the module and not yet raised.
//
// Every fallible step returns a value or a PendingError; only the call
// boundary raises one into the interpreter. Errors that the module makes
// itself stay a class and a message until they are raised, so a path that
// drops one never builds an exception object.
#pragma once

#include <expected>
#include <optional>
#include <source_location>
#include <variant>

#include "binding/reference.hpp"
#include "platform/memory.hpp"

namespace quobble::binding {

using platform::Text;

// An exception taken out of the interpreter and normalised: `value` is an
// instance of `type`.
struct NormalizedError {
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
  static PendingError taken(NormalizedError error) { return PendingError(std::move(error)); }

  // Takes the exception that is set in the interpreter, clearing it there;
  // nothing when none is set. An InternalFailure that comes back from Python
  // code is reported and resumed as an internal failure instead.
  static std::optional<PendingError> take();
  // Like take(), for a C API call that reported failure: when it set no
  // exception, a SystemError says so.
  static PendingError take_after_failure();

  // Hands the exception to the interpreter.
  void raise() &&;
  // Makes sure the exception instance exists.
  NormalizedError normalize() &&;

 private:
  struct Deferred {
    PyObject* type;  // borrowed built-in class; null for InternalFailure
    Text message;
  };
  using Taken = NormalizedError;  // not necessarily normalised yet

  explicit PendingError(Deferred deferred) : state_(std::move(deferred)) {}
  explicit PendingError(Taken taken) : state_(std::move(taken)) {}

  std::variant<Deferred, Taken> state_;
};

template <class T>
using Result = std::expected<T, PendingError>;

// Takes the current exception out of the interpreter and normalises it,
// without looking at its class. Empty when none is set.
NormalizedError fetch_normalized() noexcept;

// A new reference from a C API call that reports failure with NULL; on
// NULL, the pending Python exception as the error.
Result<Owned> owned_or_error(PyObject* new_reference);

// For calls whose failure the module cannot recover from: on NULL the
// pending exception is printed and cleared, then the internal failure
// "Python API call failed" is raised.
Owned owned_or_fail(PyObject* new_reference, std::source_location location = std::source_location::current());
[[noreturn]] void fail_python_call(std::source_location location = std::source_location::current());

// One line naming the error's class, instance and traceback by their repr().
Text describe_error(const NormalizedError& error);

}  // namespace quobble::binding
