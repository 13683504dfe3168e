// The process: its environment and its identity.
#pragma once

#include <cstdint>

namespace quobble::platform {

// A flag read from the environment: whether the variable `name` is set to
// something other than "0" or the empty text.
bool environment_flag(const char* name) noexcept;

// Which process this is, told apart from every process it was copied
// from: its id alone does not, as the first process of each new PID
// namespace is PID 1, and a child of fork() can have its parent's id.
struct ProcessIdentity {
  std::uint64_t id = 0;     // the operating system's number for it
  std::uint64_t forks = 0;  // the fork()s since the first call, each counted in its child
  bool operator==(const ProcessIdentity&) const = default;
};

// The calling process's identity. Forks are counted from the first call
// on; a fork before it copies nothing that was told apart by an identity.
ProcessIdentity current_process() noexcept;

}  // namespace quobble::platform
