#include <cerrno>
#include <cstring>

#include "platform/io_error.hpp"
#include "platform/posix/error_text.hpp"
#include "platform/utf8.hpp"

namespace quobble::platform {

std::string_view os_error_kind(int code) noexcept {
  switch (code) {
    case EPERM:
    case EACCES: return "PermissionDenied";
    case ENOENT: return "NotFound";
    case EINTR: return "Interrupted";
    case E2BIG: return "ArgumentListTooLong";
    case EAGAIN: return "WouldBlock";
    case ENOMEM: return "OutOfMemory";
    case EBUSY: return "ResourceBusy";
    case EEXIST: return "AlreadyExists";
    case EXDEV: return "CrossesDevices";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case EINVAL: return "InvalidInput";
    case ETXTBSY: return "ExecutableFileBusy";
    case EFBIG: return "FileTooLarge";
    case ENOSPC: return "StorageFull";
    case ESPIPE: return "NotSeekable";
    case EROFS: return "ReadOnlyFilesystem";
    case EMLINK: return "TooManyLinks";
    case EPIPE: return "BrokenPipe";
    case EDEADLK: return "Deadlock";
    case ENAMETOOLONG: return "InvalidFilename";
    case ENOSYS: return "Unsupported";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case ELOOP: return "FilesystemLoop";
    case EADDRINUSE: return "AddrInUse";
    case EADDRNOTAVAIL: return "AddrNotAvailable";
    case ENETDOWN: return "NetworkDown";
    case ENETUNREACH: return "NetworkUnreachable";
    case ECONNABORTED: return "ConnectionAborted";
    case ECONNRESET: return "ConnectionReset";
    case ENOTCONN: return "NotConnected";
    case ETIMEDOUT: return "TimedOut";
    case ECONNREFUSED: return "ConnectionRefused";
    case EHOSTUNREACH: return "HostUnreachable";
    case ESTALE: return "StaleNetworkFileHandle";
    case EDQUOT: return "FilesystemQuotaExceeded";
    default: return "Uncategorized";
  }
}

namespace posix {

const char* error_text(const char* gnu_result, const char*) noexcept { return gnu_result; }

// A nonzero result with a text in `buffer` is the system's text all the
// same (macOS's unknown codes).
const char* error_text(int xsi_result, const char* buffer) noexcept {
  return xsi_result == 0 || buffer[0] != '\0' ? buffer : "Unknown error";
}

}  // namespace posix

Text os_error_message(int code) {
  char buffer[256] = "";
  const char* text = posix::error_text(strerror_r(code, buffer, sizeof buffer), buffer);
  // The text is in the encoding of the C library's locale, which a program
  // may set to one that is not UTF-8 (ISO-8859-1, say); every message the
  // module builds is UTF-8, so the bytes that are not become U+FFFD.
  Text message = decode_lossy(text);
  while (!message.empty() && (message.back() == ' ' || message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '\t'))
    message.pop_back();
  return message;
}

}  // namespace quobble::platform
