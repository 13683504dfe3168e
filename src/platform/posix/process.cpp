#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/posix/system_call.hpp"
#include "platform/process.hpp"
#include "platform/standard_error.hpp"

namespace quobble::platform {

void write_standard_error(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written =
        posix::retry_interrupted([&] { return ::write(STDERR_FILENO, text.data(), text.size()); });
    // A write that makes no progress would make none the next time either.
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool environment_flag(const char* name) noexcept {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

namespace {

std::atomic<std::uint64_t> forks{0};

// Runs in the child, on the thread that forked, before fork() returns.
void count_fork() noexcept { forks.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

ProcessIdentity current_process() noexcept {
  // Where the handler cannot be registered (no memory), the count stays 0
  // and the id alone tells processes apart, as it does for a child made by
  // a raw clone() that runs no fork handlers.
  static const bool counting = ::pthread_atfork(nullptr, nullptr, &count_fork) == 0;
  (void)counting;
  return {static_cast<std::uint64_t>(::getpid()), forks.load(std::memory_order_relaxed)};
}

}  // namespace quobble::platform
