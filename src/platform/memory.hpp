// Allocation for everything the module keeps in memory of its own: buffers
// and the texts of messages. Running out of memory is not something a caller
// can handle, so the allocator reports it and ends the process instead of
// throwing.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/integer_text.hpp"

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
// UTF-8 text: lines of input and every message the module builds.
using Text = std::basic_string<char, std::char_traits<char>, AbortingAllocator<char>>;
template <class T>
using Vector = std::vector<T, AbortingAllocator<T>>;

// Appends `value` in decimal.
template <std::integral Integer>
Text& append_decimal(Text& text, Integer value) {
  text += IntegerText(value).view();
  return text;
}

// A T made in place and never destroyed, for objects that must outlive
// every thread that may still use them while the process exits.
template <class T>
class Immortal {
 public:
  template <class... Args>
  explicit Immortal(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace quobble::platform
