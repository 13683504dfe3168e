// What the failure report needs from the operating system: the process's own
// standard error, the environment, and the stack of the calling thread; and
// the identity of the process.
#pragma once

#include <cstdint>
#include <string_view>

namespace quobble::platform {

// Writes all of `text` to the process's standard error handle, unbuffered.
// Errors are ignored: there is nowhere left to report them.
void write_standard_error(std::string_view text) noexcept;

// Whether the environment variable `name` is set to something other than
// "0" or the empty text.
bool environment_switch(const char* name) noexcept;

using ProcessId = std::uint64_t;

// The operating system's number for the calling process.
ProcessId current_process_id() noexcept;

// Writes a stack backtrace of the calling thread to standard error, one
// frame per line with the function name where it can be found: in the file
// that is mapped, never in another that has since taken its path.
void write_backtrace() noexcept;

}  // namespace quobble::platform
