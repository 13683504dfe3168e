// The two entropy sources of Windows, apart for tests.
#pragma once

#include <windows.h>

#include <expected>
#include <span>

#include "platform/io_error.hpp"

namespace quobble::platform::windows {

// ProcessPrng in bcryptprimitives.dll: the system's preferred generator,
// which cannot fail (Windows 10 and later).
using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE bytes, SIZE_T count);

// ProcessPrng where the system has it, otherwise nullptr. Looked up once.
ProcessPrngFunction process_prng() noexcept;

// Fills `bytes` from `prng`, or, when that is nullptr, from BCryptGenRandom
// with the system's preferred generator; a failure carries the Windows error.
std::expected<void, IoError> fill_from(ProcessPrngFunction prng, std::span<unsigned char> bytes);

}  // namespace quobble::platform::windows
