// Random numbers for the game.
#pragma once

#include <cstdint>

namespace quobble::platform {

// A source of independent, uniformly distributed 32-bit values.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::uint32_t next_u32() = 0;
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

// The calling thread's generator, seeded from the operating system's entropy
// source on its first use on the thread and kept until the thread ends. If
// the entropy source fails, raises an internal failure and keeps nothing, so
// the next use tries again.
RandomSource& thread_generator();

}  // namespace quobble::platform
