#include "platform/io_error.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/posix/error_text.hpp"

#if defined(__GLIBC__)
// glibc's XSI strerror_r: what its headers name strerror_r without
// _GNU_SOURCE.
extern "C" int __xpg_strerror_r(int code, char* buffer, std::size_t size) noexcept;
#endif

namespace quobble::platform {
namespace {

TEST(IoError, OsErrorForms) {
  const IoError error = IoError::from_os(ENOSPC);
  EXPECT_EQ(error.display(), "No space left on device (os error 28)");
  EXPECT_EQ(error.describe(), "Os { code: 28, kind: StorageFull, message: \"No space left on device\" }");
}

TEST(IoError, InvalidDataForms) {
  const IoError error = IoError::invalid_data(Text(invalid_utf8_message));
  EXPECT_EQ(error.describe(), "Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }");
  EXPECT_EQ(error.display(), "stream did not contain valid UTF-8");
}

TEST(IoError, KindsOfCommonCodes) {
  const std::pair<int, std::string_view> kinds[] = {
      {ENOENT, "NotFound"},   {EACCES, "PermissionDenied"}, {EPERM, "PermissionDenied"},
      {EINTR, "Interrupted"}, {EISDIR, "IsADirectory"},     {EPIPE, "BrokenPipe"},
      {EAGAIN, "WouldBlock"}, {EIO, "Uncategorized"},       {EBADF, "Uncategorized"},
  };
  for (const auto& [code, kind] : kinds) EXPECT_EQ(os_error_kind(code), kind) << code;
}

// The C libraries word some texts differently: musl says "I/O error" where
// glibc and macOS say "Input/output error". ENOSPC's text is the same in all
// three.
#if defined(__linux__) && !defined(__GLIBC__)
constexpr std::string_view input_output_error = "I/O error";
#else
constexpr std::string_view input_output_error = "Input/output error";
#endif

TEST(IoError, SystemTextHasNoTrailingWhiteSpace) {
  EXPECT_EQ(os_error_message(EIO), input_output_error);
  EXPECT_EQ(std::string_view(IoError::from_os(EIO).describe()),
            "Os { code: 5, kind: Uncategorized, message: \"" + std::string(input_output_error) + "\" }");
}

// An unknown code still gets the system's text for it, whichever strerror_r
// the C library has (GNU: a text it returns; XSI: one it writes).
TEST(IoError, UnknownCodeHasATextOfItsOwn) {
#if defined(__linux__) && !defined(__GLIBC__)
  EXPECT_EQ(os_error_message(9999), "No error information");
#elif defined(__APPLE__)
  EXPECT_EQ(os_error_message(9999), "Unknown error: 9999");
#else
  EXPECT_EQ(os_error_message(9999), "Unknown error 9999");
#endif
}

// Stand-ins for an XSI strerror_r (musl's, macOS's): what each writes into
// the buffer, and what it returns.
int unknown_code_as_on_macos(int, char* buffer, std::size_t size) {
  std::strncpy(buffer, "Unknown error: 9999", size);
  return EINVAL;
}
int truncated(int, char* buffer, std::size_t size) {
  std::strncpy(buffer, "Input/o", size);
  return ERANGE;
}
int known_code(int, char* buffer, std::size_t size) {
  std::strncpy(buffer, "Input/output error", size);
  return 0;
}
int nothing_written(int, char*, std::size_t) { return EINVAL; }

// Whatever the XSI strerror_r returns, a text that it wrote is the
// system's text.
TEST(IoError, XsiStrerrorTextIsTheBuffersWhateverItReturns) {
  struct Case {
    const char* what;
    int (*strerror_r)(int, char*, std::size_t);
    std::string_view expected;
  };
  const Case cases[] = {
      {"an error number, the text written", unknown_code_as_on_macos, "Unknown error: 9999"},
      {"ERANGE, the text cut short", truncated, "Input/o"},
      {"0", known_code, "Input/output error"},
      {"an error number, nothing written", nothing_written, "Unknown error"},
#if defined(__GLIBC__)
      {"glibc's own, for an unknown code", __xpg_strerror_r, "Unknown error 9999"},
#endif
  };
  for (const Case& c : cases) {
    char buffer[256] = "";
    const int result = c.strerror_r(9999, buffer, sizeof buffer);
    EXPECT_EQ(std::string_view(posix::error_text(result, buffer)), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quobble::platform
