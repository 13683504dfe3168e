// Allocation for the module's own buffers. Running out of memory is not
// something a caller can handle, so the allocator reports it and ends the
// process instead of throwing.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace quobble::platform {

// Writes "memory allocation of N bytes failed" and a line feed to standard
// error, then aborts.
[[noreturn]] void allocation_failed(std::size_t bytes) noexcept;

template <class T>
struct AbortingAllocator {
  using value_type = T;

  AbortingAllocator() = default;
  template <class U>
  constexpr AbortingAllocator(const AbortingAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) allocation_failed(static_cast<std::size_t>(-1));
    void* memory = std::malloc(bytes);
    if (memory == nullptr) allocation_failed(bytes);
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t) noexcept { std::free(memory); }

  friend bool operator==(const AbortingAllocator&, const AbortingAllocator&) noexcept { return true; }
};

using ByteBuffer = std::vector<char, AbortingAllocator<char>>;
using TextBuffer = std::basic_string<char, std::char_traits<char>, AbortingAllocator<char>>;

}  // namespace quobble::platform
