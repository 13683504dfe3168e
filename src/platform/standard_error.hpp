// The process's own standard error: where the failure report goes.
#pragma once

#include <string_view>

namespace quobble::platform {

// Writes all of `text` to the process's standard error handle, unbuffered.
// Errors are ignored: there is nowhere left to report them.
void write_standard_error(std::string_view text) noexcept;

}  // namespace quobble::platform
