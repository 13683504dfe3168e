#include "platform/memory.hpp"

#include "platform/integer_text.hpp"
#include "platform/process.hpp"

namespace quobble::platform {

void allocation_failed(std::size_t bytes) noexcept {
  write_standard_error("memory allocation of ");
  write_standard_error(IntegerText(bytes).view());
  write_standard_error(" bytes failed\n");
  std::abort();
}

}  // namespace quobble::platform
