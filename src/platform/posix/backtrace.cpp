#include <unwind.h>

#include <cstdint>
#include <string_view>

#include "platform/backtrace.hpp"
#include "platform/integer_text.hpp"
#include "platform/posix/symbolizer.hpp"
#include "platform/standard_error.hpp"

namespace quobble::platform {
namespace {

// A corrupt stack must not keep the report going for ever.
constexpr unsigned max_frames = 256;

struct StackWalk {
  // The first frame is that of write_backtrace itself.
  unsigned skip = 1;
  unsigned index = 0;
  posix::Symbolizer symbols;
};

void write_frame(StackWalk& walk, std::uintptr_t address) {
  const IntegerText number(walk.index);
  write_standard_error(std::string_view("    ", number.view().size() < 4 ? 4 - number.view().size() : 0));
  write_standard_error(number.view());
  write_standard_error(": ");
  walk.symbols.write_name(address);
  write_standard_error("\n");
}

_Unwind_Reason_Code on_frame(_Unwind_Context* context, void* data) {
  auto& walk = *static_cast<StackWalk*>(data);
  int before_instruction = 0;
  std::uintptr_t address = _Unwind_GetIPInfo(context, &before_instruction);
  if (address == 0) return _URC_END_OF_STACK;
  if (walk.skip > 0) {
    --walk.skip;
    return _URC_NO_REASON;
  }
  // A return address points just past the call: step back into the call,
  // which may be the last instruction of its function.
  if (before_instruction == 0) --address;
  write_frame(walk, address);
  ++walk.index;
  return walk.index < max_frames ? _URC_NO_REASON : _URC_END_OF_STACK;
}

}  // namespace

void write_backtrace() noexcept {
  write_standard_error("stack backtrace:\n");
  StackWalk walk;
  _Unwind_Backtrace(on_frame, &walk);
}

}  // namespace quobble::platform
