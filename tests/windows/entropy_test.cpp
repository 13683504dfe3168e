#include "platform/windows/entropy.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "platform/entropy.hpp"

namespace quobble::platform::windows {
namespace {

std::vector<std::size_t> prng_requests;

BOOL WINAPI counting_prng(PBYTE bytes, SIZE_T count) {
  prng_requests.push_back(count);
  for (SIZE_T i = 0; i < count; ++i) bytes[i] = 0xAB;
  return TRUE;
}

TEST(Entropy, ProcessPrngFillsEverythingInOneCall) {
  prng_requests.clear();
  std::array<unsigned char, 40> bytes{};
  ASSERT_TRUE(fill_from(counting_prng, bytes));
  EXPECT_EQ(prng_requests, std::vector<std::size_t>{40});
  for (const unsigned char byte : bytes) EXPECT_EQ(byte, 0xAB);
}

// Two draws of 32 bytes, each 8-byte piece of them filled and fresh: by
// chance a piece is all zero or repeats with probability 2^-64.
template <class Fill>
void expect_fresh_bytes(Fill fill) {
  std::array<unsigned char, 32> first{};
  std::array<unsigned char, 32> second{};
  ASSERT_TRUE(fill(first));
  ASSERT_TRUE(fill(second));
  const std::array<unsigned char, 8> zero{};
  for (std::size_t piece = 0; piece < first.size(); piece += 8) {
    const auto a = std::span(first).subspan(piece, 8);
    const auto b = std::span(second).subspan(piece, 8);
    EXPECT_FALSE(std::ranges::equal(a, zero)) << "piece " << piece;
    EXPECT_FALSE(std::ranges::equal(a, b)) << "piece " << piece;
  }
}

TEST(Entropy, BCryptGenRandomWhereProcessPrngIsMissing) {
  expect_fresh_bytes([](std::span<unsigned char> bytes) { return fill_from(nullptr, bytes); });
}

TEST(Entropy, TheSystemsPreferredSource) {
  RecordProperty("ProcessPrng", process_prng() != nullptr ? "found" : "missing");
  expect_fresh_bytes([](std::span<unsigned char> bytes) { return fill_from_entropy(bytes); });
  if (process_prng() != nullptr) {
    expect_fresh_bytes([](std::span<unsigned char> bytes) { return fill_from(process_prng(), bytes); });
  }
}

}  // namespace
}  // namespace quobble::platform::windows
