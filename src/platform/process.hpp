// The process: its environment and its identity.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/memory.hpp"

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

// A T of each process, made on first use there by `make()`, never
// destroyed. A child made by fork() has a copy of its parent's, perhaps with
// a lock held by a thread that did not come along, or with its parent's
// buffered data; so the child makes one of its own and leaves the copy
// alone, unused. Threads of one process that make one at once keep the
// first one stored.
template <class T>
class PerProcess {
 public:
  constexpr PerProcess() noexcept = default;
  PerProcess(const PerProcess&) = delete;
  PerProcess& operator=(const PerProcess&) = delete;

  template <class Make>
  T& get(Make&& make) {
    const ProcessIdentity process = current_process();
    Made* found = current_.load(std::memory_order_acquire);
    while (found == nullptr || found->process != process) {
      AbortingAllocator<Made> allocator;
      Made* made = new (allocator.allocate(1)) Made{process, make()};
      if (current_.compare_exchange_strong(found, made, std::memory_order_acq_rel)) return made->object;
      // Another thread of this process stored one first: `found` is it now.
      made->~Made();
      allocator.deallocate(made, 1);
    }
    return found->object;
  }

 private:
  struct Made {
    ProcessIdentity process;
    T object;
  };
  std::atomic<Made*> current_{nullptr};
};

}  // namespace quobble::platform
