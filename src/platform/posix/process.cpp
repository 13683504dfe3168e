#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/system_call.hpp"
#include "platform/process.hpp"
#include "platform/standard_error.hpp"

namespace quobble::platform {

void write_standard_error(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written =
        posix::retry_interrupted([&] { return ::write(STDERR_FILENO, text.data(), text.size()); });
    // A write that makes no progress would make none the next time either.
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool environment_flag(const char* name) noexcept {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

ProcessId current_process_id() noexcept { return static_cast<ProcessId>(::getpid()); }

}  // namespace quobble::platform
