#include <cxxabi.h>
#include <unwind.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

void write_text(const char* text) noexcept { write_standard_error(std::string_view(text, std::strlen(text))); }

// A demangled name without its parameter list and the qualifiers after it,
// so that a frame shows `ns::function` as the source spells it.
std::string_view without_parameters(std::string_view name) {
  const std::size_t close = name.rfind(')');
  if (close == std::string_view::npos) return name;
  int depth = 0;
  for (std::size_t i = close + 1; i-- > 0;) {
    if (name[i] == ')') {
      ++depth;
    } else if (name[i] == '(' && --depth == 0) {
      return i == 0 ? name : name.substr(0, i);
    }
  }
  return name;
}

void write_function_name(const char* name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status == 0 && demangled != nullptr) {
    write_standard_error(without_parameters(demangled));
  } else {
    write_text(name);
  }
  std::free(demangled);
}

void write_frame(StackWalk& walk, std::uintptr_t address) {
  const IntegerText number(walk.index);
  write_standard_error(std::string_view("    ", number.view().size() < 4 ? 4 - number.view().size() : 0));
  write_standard_error(number.view());
  write_standard_error(": ");
  const posix::FrameSymbol symbol = walk.symbols.name(address);
  if (symbol.function != nullptr) {
    write_function_name(symbol.function);
  } else {
    write_text("<unknown>");
    if (symbol.object != nullptr) {
      write_text(" in ");
      write_text(symbol.object);
    }
  }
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
