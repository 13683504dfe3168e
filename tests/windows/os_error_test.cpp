#include <windows.h>

#include <gtest/gtest.h>

#include "platform/io_error.hpp"

namespace quobble::platform {
namespace {

TEST(WindowsOsError, KindsOfCommonCodes) {
  const std::pair<int, std::string_view> kinds[] = {
      {ERROR_FILE_NOT_FOUND, "NotFound"},
      {ERROR_PATH_NOT_FOUND, "NotFound"},
      {ERROR_ACCESS_DENIED, "PermissionDenied"},
      {ERROR_INVALID_HANDLE, "InvalidInput"},
      {ERROR_INVALID_PARAMETER, "InvalidInput"},
      {ERROR_NOT_ENOUGH_MEMORY, "OutOfMemory"},
      {ERROR_OUTOFMEMORY, "OutOfMemory"},
      {ERROR_BROKEN_PIPE, "BrokenPipe"},
      {ERROR_NO_DATA, "BrokenPipe"},
      {ERROR_DISK_FULL, "StorageFull"},
      {ERROR_HANDLE_DISK_FULL, "StorageFull"},
      {ERROR_OPERATION_ABORTED, "Interrupted"},
      {ERROR_ALREADY_EXISTS, "AlreadyExists"},
      {ERROR_DIR_NOT_EMPTY, "DirectoryNotEmpty"},
      {ERROR_TIMEOUT, "TimedOut"},
      {ERROR_GEN_FAILURE, "Uncategorized"},
      {ERROR_INVALID_FUNCTION, "Uncategorized"},
      {0, "Uncategorized"},
  };
  for (const auto& [code, kind] : kinds) EXPECT_EQ(os_error_kind(code), kind) << code;
}

TEST(WindowsOsError, SystemTextWithoutTrailingWhiteSpace) {
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BROKEN_PIPE, ERROR_NO_DATA}) {
    const std::string message(std::string_view(os_error_message(code)));
    ASSERT_FALSE(message.empty()) << code;
    EXPECT_EQ(message.find_last_not_of(" \t\r\n"), message.size() - 1) << message;
    EXPECT_EQ(message.find("no system text"), std::string::npos) << message;
    const IoError error = IoError::from_os(code);
    EXPECT_EQ(std::string_view(error.display()), message + " (os error " + std::to_string(code) + ")");
  }
  const std::string no_data(std::string_view(os_error_message(ERROR_NO_DATA)));
  EXPECT_EQ(std::string_view(IoError::from_os(ERROR_NO_DATA).describe()),
            "Os { code: 232, kind: BrokenPipe, message: \"" + no_data + "\" }");
}

TEST(WindowsOsError, CodeWithoutSystemText) {
  const std::string message(std::string_view(os_error_message(0x2000ABCD)));
  EXPECT_EQ(message.rfind("no system text for this error (FormatMessageW failed with error ", 0), 0u)
      << message;
}

}  // namespace
}  // namespace quobble::platform
