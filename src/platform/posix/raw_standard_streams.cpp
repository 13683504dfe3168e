#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/memory.hpp"
#include "platform/posix/system_call.hpp"
#include "platform/raw_stream.hpp"

namespace quobble::platform {
namespace {

// Whether `fd` names an open file description of this process.
bool is_open(int fd) noexcept { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// EBADF means either that the process has no such stream (the descriptor is
// not open) or that it is open in the wrong mode; only the first is a
// missing stream.
class RawStandardInput final : public RawInput {
 public:
  std::expected<std::size_t, IoError> read(std::span<char> buffer) override {
    const ssize_t got =
        posix::retry_interrupted([&] { return ::read(STDIN_FILENO, buffer.data(), buffer.size()); });
    if (got >= 0) return static_cast<std::size_t>(got);
    const int error = errno;
    if (error == EBADF && !is_open(STDIN_FILENO)) return 0;  // no standard input: end of input
    return std::unexpected(IoError::from_os(error));
  }
};

class RawStandardOutput final : public RawOutput {
 public:
  std::expected<void, IoError> write_all(std::string_view text) override {
    if (text.empty()) return {};
    // Most writes take the whole text at once; the rest, out of line, goes
    // on from what the first one did.
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written == static_cast<ssize_t>(text.size())) return {};
    return write_rest(text, written);
  }

 private:
  // Goes on after a write of `text` that returned `written` (with errno as
  // it left it) until all of `text` is delivered.
  [[gnu::noinline]] static std::expected<void, IoError> write_rest(std::string_view text, ssize_t written) {
    const auto write_again = [&] { return ::write(STDOUT_FILENO, text.data(), text.size()); };
    if (written < 0 && errno == EINTR) written = posix::retry_interrupted(write_again);
    for (;;) {
      if (written < 0) {
        const int error = errno;
        if (error == EBADF && !is_open(STDOUT_FILENO)) return {};  // no standard output: discarded
        return std::unexpected(IoError::from_os(error));
      }
      if (written == 0) return std::unexpected(IoError::write_zero());
      text.remove_prefix(static_cast<std::size_t>(written));
      if (text.empty()) return {};
      written = posix::retry_interrupted(write_again);
    }
  }
};

}  // namespace

RawInput& raw_standard_input() {
  static Immortal<RawStandardInput> input;
  return input.get();
}

RawOutput& raw_standard_output() {
  static Immortal<RawStandardOutput> output;
  return output.get();
}

}  // namespace quobble::platform
