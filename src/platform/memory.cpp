#include "platform/memory.hpp"

#include <charconv>

#include "platform/process.hpp"

namespace quobble::platform {

void allocation_failed(std::size_t bytes) noexcept {
  char number[24];
  const auto end = std::to_chars(number, number + sizeof number, bytes).ptr;
  write_standard_error("memory allocation of ");
  write_standard_error(std::string_view(number, static_cast<std::size_t>(end - number)));
  write_standard_error(" bytes failed\n");
  std::abort();
}

}  // namespace quobble::platform
