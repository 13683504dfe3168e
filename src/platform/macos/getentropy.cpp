// <sys/random.h> declares getentropy on macOS, glibc and musl alike; macOS's
// needs size_t from <sys/types.h> first.
#include <sys/types.h>
// clang-format off
#include <sys/random.h>
// clang-format on
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/macos/getentropy.hpp"

namespace quobble::platform::darwin {

std::expected<void, IoError> fill_with_getentropy(std::span<unsigned char> bytes) {
  while (!bytes.empty()) {
    const std::size_t count = std::min(bytes.size(), getentropy_limit);
    // Not retried on EINTR: getentropy is not interrupted by signals (glibc
    // repeats its own system call), so -1 is a real failure.
    if (::getentropy(bytes.data(), count) != 0) return std::unexpected(IoError::from_os(errno));
    bytes = bytes.subspan(count);
  }
  return {};
}

}  // namespace quobble::platform::darwin
