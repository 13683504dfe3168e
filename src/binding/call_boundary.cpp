/*
 * Turns a pending error into the interpreter's current exception, or ends the process if that
 * throws.
 */
#include "binding/call_boundary.hpp"

namespace quobble::binding {

void raise_at_boundary(PendingError error) noexcept {
  try {
    std::move(error).raise();
  } catch (...) {
    core::fatal_error("an error could not be raised in the interpreter");
  }
}

}  // namespace quobble::binding
