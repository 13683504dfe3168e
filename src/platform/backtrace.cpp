// The one printer of the backtrace, on every system: the stack walk of the
// system gives the addresses (platform/stack_walk.hpp), its symbolizer what
// it knows of each (platform/symbolizer.hpp), and this lays out the lines.
#include "platform/backtrace.hpp"

#include <cxxabi.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/integer_text.hpp"
#include "platform/stack_walk.hpp"
#include "platform/standard_error.hpp"
#include "platform/symbolizer.hpp"

namespace quobble::platform {
namespace {

// A corrupt stack must not keep the report going for ever.
constexpr std::size_t max_frames = 256;

void write_text(const char* text) noexcept { write_standard_error(std::string_view(text, std::strlen(text))); }

// A demangled name without its parameter list and the qualifiers after it,
// so that a frame shows `ns::function` as the source spells it.
std::string_view without_parameters(std::string_view name) noexcept {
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

void write_function_name(const char* name) noexcept {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status == 0 && demangled != nullptr) {
    write_standard_error(without_parameters(demangled));
  } else {
    write_text(name);
  }
  std::free(demangled);
}

// The object, and the offset in it where the symbolizer gives one.
void write_place(const FrameSymbol& symbol) noexcept {
  write_text(symbol.object);
  if (symbol.offset) {
    write_standard_error("+0x");
    write_standard_error(IntegerText(*symbol.offset, 16).view());
  }
}

// One frame: its number, right-aligned in four columns, and the function's
// name, or `<unknown>` and the object that holds the address. Where the
// symbolizer gives the offset in the object, a named frame shows the place
// on a line of its own too, so that every frame can be found in the
// unstripped file.
void write_frame(std::size_t index, const FrameSymbol& symbol) noexcept {
  const IntegerText number(index);
  const std::size_t digits = number.view().size();
  write_standard_error(std::string_view("    ", digits < 4 ? 4 - digits : 0));
  write_standard_error(number.view());
  write_standard_error(": ");
  if (symbol.function != nullptr) {
    write_function_name(symbol.function);
    if (symbol.object != nullptr && symbol.offset) {
      write_standard_error("\n             at ");
      write_place(symbol);
    }
  } else {
    write_standard_error("<unknown>");
    if (symbol.object != nullptr) {
      write_standard_error(" in ");
      write_place(symbol);
    }
  }
  write_standard_error("\n");
}

}  // namespace

void write_backtrace() noexcept {
  write_standard_error("stack backtrace:\n");
  std::array<StackFrame, max_frames> frames;
  // Leaves out write_backtrace's own frame.
  const std::size_t count = walk_stack(frames, 1);
  Symbolizer symbols;
  for (std::size_t index = 0; index < count; ++index) {
    // A return address points just past the call: step back into the call,
    // which may be the last instruction of its function.
    const std::uintptr_t address = frames[index].address - (frames[index].is_return_address ? 1 : 0);
    write_frame(index, symbols.name(address));
  }
}

}  // namespace quobble::platform
