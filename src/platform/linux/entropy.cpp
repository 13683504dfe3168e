#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/entropy.hpp"
#include "platform/posix/system_call.hpp"

namespace quobble::platform {
namespace {

// Reads the device that stands in where getrandom cannot be called.
std::expected<void, IoError> fill_from_device(std::span<unsigned char> bytes) {
  const int fd = posix::retry_interrupted([] { return ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return std::unexpected(IoError::from_os(errno));
  while (!bytes.empty()) {
    const ssize_t got = posix::retry_interrupted([&] { return ::read(fd, bytes.data(), bytes.size()); });
    if (got <= 0) {
      const int error = got < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(IoError::from_os(error));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  ::close(fd);
  return {};
}

}  // namespace

std::expected<void, IoError> fill_from_entropy(std::span<unsigned char> bytes) {
  // getrandom opens no file, and blocks only until the kernel's pool has
  // been seeded once after boot. It is called through syscall() because
  // the C library's wrapper is newer than the oldest glibc the module
  // supports (2.17).
  while (!bytes.empty()) {
    const long got =
        posix::retry_interrupted([&] { return ::syscall(SYS_getrandom, bytes.data(), bytes.size(), 0u); });
    if (got < 0) {
      // ENOSYS: a kernel older than 3.17. EPERM: a seccomp filter that
      // refuses system calls it does not know, as container runtimes set up.
      if (errno == ENOSYS || errno == EPERM) return fill_from_device(bytes);
      return std::unexpected(IoError::from_os(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  return {};
}

}  // namespace quobble::platform
