// The operating system's entropy source.
#pragma once

#include <expected>
#include <span>

#include "platform/io_error.hpp"

namespace quobble::platform {

// Fills `bytes` with random bytes from the operating system, or fails.
std::expected<void, IoError> fill_from_entropy(std::span<unsigned char> bytes);

}  // namespace quobble::platform
