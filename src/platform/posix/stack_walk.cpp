#include <unwind.h>

#include "platform/stack_walk.hpp"

namespace quobble::platform {
namespace {

struct Walk {
  std::span<StackFrame> frames;
  unsigned skip;
  std::size_t count = 0;
};

_Unwind_Reason_Code on_frame(_Unwind_Context* context, void* data) {
  auto& walk = *static_cast<Walk*>(data);
  int before_instruction = 0;
  const std::uintptr_t address = _Unwind_GetIPInfo(context, &before_instruction);
  if (address == 0) return _URC_END_OF_STACK;
  if (walk.skip > 0) {
    --walk.skip;
    return _URC_NO_REASON;
  }
  walk.frames[walk.count++] = {address, before_instruction == 0};
  return walk.count < walk.frames.size() ? _URC_NO_REASON : _URC_END_OF_STACK;
}

}  // namespace

std::size_t walk_stack(std::span<StackFrame> frames, unsigned skip) noexcept {
  if (frames.empty()) return 0;
  // The first frame that the unwinder reports is walk_stack's own.
  Walk walk{frames, skip + 1};
  _Unwind_Backtrace(on_frame, &walk);
  return walk.count;
}

}  // namespace quobble::platform
