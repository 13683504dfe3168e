#include <unistd.h>

#include <cerrno>

#include "platform/console.hpp"

namespace quobble::platform {
namespace {

class StandardInput final : public RawInput {
 public:
  std::expected<std::size_t, IoError> read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      if (errno == EBADF) return 0;  // no standard input at all
      return std::unexpected(IoError::from_os(errno));
    }
  }
};

class StandardOutput final : public RawOutput {
 public:
  std::expected<void, IoError> write_all(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        if (errno == EBADF) return {};  // no standard output: text is discarded
        return std::unexpected(IoError::from_os(errno));
      }
      text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }
};

}  // namespace

// Made on first use and never destroyed: a game may still be running on
// another thread while the process exits.
LineReader& standard_input() {
  static auto* const reader = new LineReader(*new StandardInput);
  return *reader;
}

LineWriter& standard_output() {
  static auto* const writer = new LineWriter(*new StandardOutput);
  return *writer;
}

}  // namespace quobble::platform
