#include "platform/entropy.hpp"
#include "platform/macos/getentropy.hpp"

namespace quobble::platform {

// macOS has no getrandom and no /proc; getentropy (10.12 and later) draws
// from the kernel's generator, opens no file and never blocks.
std::expected<void, IoError> fill_from_entropy(std::span<unsigned char> bytes) {
  return darwin::fill_with_getentropy(bytes);
}

}  // namespace quobble::platform
