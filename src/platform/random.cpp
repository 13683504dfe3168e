#include "platform/random.hpp"

#include <array>
#include <cstring>
#include <optional>

#include "binding/failure.hpp"
#include "platform/entropy.hpp"

namespace quobble::platform {

Pcg32::Pcg32(std::uint64_t seed, std::uint64_t stream) noexcept : increment_((stream << 1u) | 1u) {
  next_u32();
  state_ += seed;
  next_u32();
}

std::uint32_t Pcg32::next_u32() noexcept {
  const std::uint64_t old = state_;
  state_ = old * 6364136223846793005ULL + increment_;
  const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
  const auto rotation = static_cast<std::uint32_t>(old >> 59u);
  return (xorshifted >> rotation) | (xorshifted << ((32u - rotation) & 31u));
}

RandomSource& thread_generator() {
  thread_local std::optional<Pcg32> generator;
  if (!generator) {
    std::array<unsigned char, 16> seed{};
    if (auto filled = fill_from_entropy(seed); !filled)
      binding::fail("failed to initialize the per-thread random number generator: " +
                    filled.error().display());
    std::uint64_t state = 0;
    std::uint64_t stream = 0;
    std::memcpy(&state, seed.data(), sizeof state);
    std::memcpy(&stream, seed.data() + sizeof state, sizeof stream);
    generator.emplace(state, stream);
  }
  return *generator;
}

}  // namespace quobble::platform
