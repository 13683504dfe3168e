#include "platform/io_error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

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

TEST(IoError, SystemTextHasNoTrailingWhiteSpace) {
  EXPECT_EQ(os_error_message(EIO), "Input/output error");
  EXPECT_EQ(IoError::from_os(EIO).describe(),
            "Os { code: 5, kind: Uncategorized, message: \"Input/output error\" }");
}

}  // namespace
}  // namespace quobble::platform
