// The text of an error code from either strerror_r of POSIX systems.
#pragma once

namespace quobble::platform::posix {

// The text that a call `strerror_r(code, buffer, size)` gave, from what it
// returned, chosen by that type. The GNU one (glibc with _GNU_SOURCE, which
// C++ compilers define there) returns the text, which may be a static one
// instead of `buffer`; the XSI one (musl, macOS) fills `buffer` and returns
// 0 or an error number (macOS: EINVAL for an unknown code, with "Unknown
// error: N" in `buffer` all the same), and where it wrote nothing the text
// is "Unknown error". Each system's build calls one of the two; the other
// is built all the same, so that a test reaches both.
const char* error_text(const char* gnu_result, const char* buffer) noexcept;
const char* error_text(int xsi_result, const char* buffer) noexcept;

}  // namespace quobble::platform::posix
