// The process: its environment and its identity.
#pragma once

#include <cstdint>

namespace quobble::platform {

// A flag read from the environment: whether the variable `name` is set to
// something other than "0" or the empty text.
bool environment_flag(const char* name) noexcept;

using ProcessId = std::uint64_t;

// The operating system's number for the calling process.
ProcessId current_process_id() noexcept;

}  // namespace quobble::platform
