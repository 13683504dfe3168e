// The stack of the calling thread as code addresses, for the backtrace: one
// walk per system (posix/stack_walk.cpp, windows/stack_walk.cpp), which
// neither names nor prints anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quobble::platform {

struct StackFrame {
  std::uintptr_t address = 0;
  // Whether `address` is where a call returns to, just past the call, as in
  // every frame but one that a signal interrupted, whose address is that of
  // the instruction it stopped at.
  bool is_return_address = true;
};

// Fills `frames` with the calling thread's frames, innermost first, leaving
// out walk_stack's own frame and the `skip` frames after it; returns how
// many it filled. It stops at the end of the stack or of `frames`.
std::size_t walk_stack(std::span<StackFrame> frames, unsigned skip) noexcept;

}  // namespace quobble::platform
