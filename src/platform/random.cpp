#include "platform/random.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <type_traits>

#include "platform/process.hpp"

namespace quobble::platform {
namespace {

struct SeededGenerator {
  Pcg32 generator;
  ProcessIdentity seeded_in;  // the process that drew the seed
};

// A thread_local object with a destructor makes the module need
// __cxa_thread_atexit_impl, which glibc has only from 2.18 on: newer than
// the oldest glibc that the module supports.
static_assert(std::is_trivially_destructible_v<std::optional<SeededGenerator>>);

}  // namespace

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

std::expected<RandomSource*, IoError> thread_generator(EntropySource entropy) {
  thread_local std::optional<SeededGenerator> seeded;
  const ProcessIdentity process = current_process();
  if (!seeded || seeded->seeded_in != process) {
    std::array<unsigned char, 16> seed{};
    if (auto filled = entropy(seed); !filled) {
      seeded.reset();
      return std::unexpected(std::move(filled).error());
    }
    std::uint64_t state = 0;
    std::uint64_t stream = 0;
    std::memcpy(&state, seed.data(), sizeof state);
    std::memcpy(&stream, seed.data() + sizeof state, sizeof stream);
    seeded.emplace(SeededGenerator{Pcg32(state, stream), process});
  }
  return &seeded->generator;
}

}  // namespace quobble::platform
