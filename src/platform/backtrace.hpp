// The stack of the calling thread, for the failure report.
#pragma once

namespace quobble::platform {

// Writes a stack backtrace of the calling thread to standard error, one
// frame per line with the function name where it can be found: in the file
// that is mapped, never in another that has since taken its path.
void write_backtrace() noexcept;

}  // namespace quobble::platform
