#include <windows.h>

#include <algorithm>
#include <array>

#include "platform/stack_walk.hpp"

namespace quobble::platform {

std::size_t walk_stack(std::span<StackFrame> frames, unsigned skip) noexcept {
  std::size_t filled = 0;
  while (filled < frames.size()) {
    // A few frames a call, each call walking from the top again: the
    // addresses go through a buffer of their own type.
    std::array<void*, 64> addresses;
    const auto wanted = static_cast<ULONG>(std::min(frames.size() - filled, addresses.size()));
    // The first frame it would give is walk_stack's own. Every frame it
    // gives is a return address.
    const USHORT got =
        ::RtlCaptureStackBackTrace(static_cast<ULONG>(skip + 1 + filled), wanted, addresses.data(), nullptr);
    for (USHORT i = 0; i < got; ++i) frames[filled++] = {reinterpret_cast<std::uintptr_t>(addresses[i]), true};
    if (got < wanted) break;
  }
  return filled;
}

}  // namespace quobble::platform
