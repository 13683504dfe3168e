// The wrapper around every entry from the interpreter.
//
// A body returns a new reference or a PendingError, or throws an
// InternalFailure. The boundary turns each into CPython's return rule: a new
// reference, or NULL with exactly one exception set. It is noexcept: no C++
// exception ever unwinds into the interpreter.
#pragma once

#include <optional>
#include <utility>

#include "binding/pending_error.hpp"
#include "core/failure.hpp"

namespace quobble::binding {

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
