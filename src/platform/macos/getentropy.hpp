// getentropy, the entropy call of macOS, which glibc (2.25 and later) and
// musl have too: the Linux unit tests run it, though the Linux module does
// not use it (the oldest glibc it supports lacks it).
#pragma once

#include <expected>
#include <span>

#include "platform/io_error.hpp"

namespace quobble::platform::darwin {

// The most that one getentropy call hands out; it refuses more (EIO).
inline constexpr std::size_t getentropy_limit = 256;

// Fills `bytes` with getentropy, in calls of at most getentropy_limit
// bytes, or fails with the error of the call that failed.
std::expected<void, IoError> fill_with_getentropy(std::span<unsigned char> bytes);

}  // namespace quobble::platform::darwin
