#include <windows.h>

#include <array>

#include "platform/io_error.hpp"
#include "platform/windows/utf16.hpp"

namespace quobble::platform {

// Windows error codes by category, under the names that the POSIX build
// gives the matching errno values.
std::string_view os_error_kind(int code) noexcept {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "NotFound";
    case ERROR_ACCESS_DENIED: return "PermissionDenied";
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_PARAMETER: return "InvalidInput";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "OutOfMemory";
    case ERROR_NOT_SAME_DEVICE: return "CrossesDevices";
    case ERROR_WRITE_PROTECT: return "ReadOnlyFilesystem";
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return "StorageFull";
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED: return "Unsupported";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "AlreadyExists";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return "BrokenPipe";
    case ERROR_PIPE_NOT_CONNECTED: return "NotConnected";
    case ERROR_SEEK_ON_DEVICE: return "NotSeekable";
    case ERROR_DIR_NOT_EMPTY: return "DirectoryNotEmpty";
    case ERROR_BUSY: return "ResourceBusy";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return "InvalidFilename";
    case ERROR_FILE_TOO_LARGE: return "FileTooLarge";
    case ERROR_DIRECTORY: return "NotADirectory";
    case ERROR_SEM_TIMEOUT:
    case WAIT_TIMEOUT:
    case ERROR_TIMEOUT: return "TimedOut";
    case ERROR_OPERATION_ABORTED: return "Interrupted";
    case ERROR_POSSIBLE_DEADLOCK: return "Deadlock";
    case ERROR_TOO_MANY_LINKS: return "TooManyLinks";
    case ERROR_CANT_RESOLVE_FILENAME: return "FilesystemLoop";
    default: return "Uncategorized";
  }
}

namespace {

Text no_system_text(DWORD error) {
  Text message = "no system text for this error (FormatMessageW failed with error ";
  append_decimal(message, error);
  message += ')';
  return message;
}

}  // namespace

Text os_error_message(int code) {
  std::array<wchar_t, 1024> units;
  // Language 0: the thread's, the user's or the system's language, in
  // that order, as Windows itself shows messages.
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(code), 0, units.data(), units.size(), nullptr);
  if (length == 0) return no_system_text(::GetLastError());
  Text message(3 * std::size_t{length}, '\0');
  const auto size = windows::utf16_to_utf8(std::span<const wchar_t>(units.data(), length), message);
  if (!size) return no_system_text(ERROR_INVALID_DATA);  // system texts are well-formed UTF-16
  message.resize(*size);
  while (!message.empty() && (message.back() == ' ' || message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '\t'))
    message.pop_back();
  return message;
}

}  // namespace quobble::platform
