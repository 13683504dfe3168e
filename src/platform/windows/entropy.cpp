#include "platform/windows/entropy.hpp"

#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>
#include <limits>

#include "platform/entropy.hpp"

namespace quobble::platform {
namespace windows {

ProcessPrngFunction process_prng() noexcept {
  static const ProcessPrngFunction found = []() -> ProcessPrngFunction {
    // From the system folder only, never from beside the program.
    const HMODULE library = ::LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) return nullptr;
    // GetProcAddress hands out a generic function pointer.
    return reinterpret_cast<ProcessPrngFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(library, "ProcessPrng")));
  }();
  return found;
}

std::expected<void, IoError> fill_from(ProcessPrngFunction prng, std::span<unsigned char> bytes) {
  if (prng != nullptr) {
    prng(bytes.data(), bytes.size());  // documented to succeed always
    return {};
  }
  while (!bytes.empty()) {
    const std::size_t count = std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max());
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0)
      return std::unexpected(IoError::from_os(static_cast<int>(::RtlNtStatusToDosError(status))));
    bytes = bytes.subspan(count);
  }
  return {};
}

}  // namespace windows

std::expected<void, IoError> fill_from_entropy(std::span<unsigned char> bytes) {
  return windows::fill_from(windows::process_prng(), bytes);
}

}  // namespace quobble::platform
