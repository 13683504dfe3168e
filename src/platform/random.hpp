// Random numbers for the game.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "platform/entropy.hpp"
#include "platform/io_error.hpp"

namespace quobble::platform {

// A source of independent, uniformly distributed 32-bit values.
class RandomSource {
 public:
  virtual std::uint32_t next_u32() = 0;

 protected:
  // Not virtual, so that a generator can be trivially destructible (see
  // thread_generator); nothing is deleted through this interface.
  ~RandomSource() = default;
};

// PCG32 (XSH-RR output, 64-bit state): small, fast and statistically sound;
// each seed also picks one of 2^63 independent streams.
class Pcg32 final : public RandomSource {
 public:
  Pcg32(std::uint64_t seed, std::uint64_t stream) noexcept;
  std::uint32_t next_u32() noexcept override;

 private:
  std::uint64_t state_ = 0;
  std::uint64_t increment_;
};

using EntropySource = std::expected<void, IoError> (*)(std::span<unsigned char> bytes);

// The calling thread's generator, seeded from `entropy` on its first use on
// the thread and kept until the thread ends. A child process made by fork()
// gets a copy of the parent's generator; it is seeded afresh there, so that
// parent and child do not draw the same values, even where the child has
// its parent's process id (PID 1 of one PID namespace and of another). When `entropy` fails, its
// error is returned and nothing is kept, so the next use tries again.
std::expected<RandomSource*, IoError> thread_generator(EntropySource entropy = fill_from_entropy);

}  // namespace quobble::platform
