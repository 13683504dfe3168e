#include "platform/macos/function_starts.hpp"

namespace quobble::platform::darwin {

bool in_function_at(std::span<const unsigned char> starts, std::uint64_t symbol, std::uint64_t address) noexcept {
  if (address < symbol) return false;
  bool symbol_starts = false;
  std::uint64_t start = 0;
  std::size_t at = 0;
  while (at < starts.size()) {
    std::uint64_t delta = 0;
    unsigned shift = 0;
    bool complete = false;
    while (at < starts.size()) {
      const unsigned char byte = starts[at++];
      if (shift < 64) delta |= static_cast<std::uint64_t>(byte & 0x7Fu) << shift;
      shift += 7;
      if ((byte & 0x80u) == 0) {
        complete = true;
        break;
      }
    }
    if (!complete) return false;
    if (delta == 0) break;  // the end of the list, before the padding
    start += delta;
    if (start == symbol) {
      symbol_starts = true;
    } else if (start > symbol && start <= address) {
      return false;  // another function begins between the symbol and the address
    } else if (start > address) {
      break;  // the starts ascend: none further can lie in between
    }
  }
  return symbol_starts;
}

}  // namespace quobble::platform::darwin
