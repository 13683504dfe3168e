#include <sys/random.h>

#include <cerrno>

#include "platform/entropy.hpp"
#include "platform/posix/system_call.hpp"

namespace quobble::platform {

std::expected<void, IoError> fill_from_entropy(std::span<unsigned char> bytes) {
  // getrandom opens no file, and blocks only until the kernel's pool has
  // been seeded once after boot.
  while (!bytes.empty()) {
    const ssize_t got = posix::retry_interrupted([&] { return ::getrandom(bytes.data(), bytes.size(), 0); });
    if (got < 0) return std::unexpected(IoError::from_os(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  return {};
}

}  // namespace quobble::platform
