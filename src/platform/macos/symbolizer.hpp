// macOS's symbolizer: the loader (dladdr) names the nearest symbol at or
// before an address, from the image's whole symbol table; the image's list
// of function starts (LC_FUNCTION_STARTS, which the linker always writes)
// says whether that symbol's function is the one that holds the address,
// rather than one before a function without a symbol of its own. Included
// through platform/symbolizer.hpp.
#pragma once

#include <cstdint>

#include "platform/macos/function_starts.hpp"
#include "platform/frame_symbol.hpp"

namespace quobble::platform::darwin {

class Symbolizer {
 public:
  // The function whose code holds `address`, by its symbol name as the
  // loader gives it (without the leading underscore of Mach-O names), and
  // the loaded image's path; either may be missing. The texts are the
  // loader's, valid while the image stays loaded.
  FrameSymbol name(std::uintptr_t address) noexcept;
};

}  // namespace quobble::platform::darwin
