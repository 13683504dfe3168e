#include "platform/windows/entropy.hpp"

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

// Two draws of 32 bytes agree by chance with probability 2^-256.
template <class Fill>
void expect_fresh_bytes(Fill fill) {
  std::array<unsigned char, 32> first{};
  std::array<unsigned char, 32> second{};
  ASSERT_TRUE(fill(first));
  ASSERT_TRUE(fill(second));
  EXPECT_NE(first, second);
  EXPECT_NE(first, (std::array<unsigned char, 32>{}));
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
