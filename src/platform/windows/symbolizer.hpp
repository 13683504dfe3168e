// Windows's symbolizer: DbgHelp names the function that holds an address,
// where it has symbols for it beyond the export table; the loader names the
// module, and the address's offset in it. Included through
// platform/symbolizer.hpp.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

#include "platform/frame_symbol.hpp"

namespace quobble::platform::windows {

// DbgHelp is loaded from the system folder on the first backtrace. Its
// functions are not thread-safe: a Symbolizer holds a lock of the process's
// for as long as it lives.
class Symbolizer {
 public:
  Symbolizer() noexcept;
  Symbolizer(const Symbolizer&) = delete;
  Symbolizer& operator=(const Symbolizer&) = delete;
  ~Symbolizer();

  // The function whose code holds `address`, by the name DbgHelp gives it,
  // and the file name of the module that holds it, with the address's
  // offset there; either may be missing. The texts stay valid until the
  // next call.
  FrameSymbol name(std::uintptr_t address) noexcept;

 private:
  std::array<char, 1024> function_;
  std::array<char, 3 * MAX_PATH> module_;
};

}  // namespace quobble::platform::windows
