// macOS's entropy call, run here through glibc's or musl's getentropy.
#include "platform/macos/getentropy.hpp"

#include <sys/types.h>
// clang-format off
#include <sys/random.h>
// clang-format on
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace quobble::platform::darwin {
namespace {

// Longer than one call may fill: each getentropy call is at most 256 bytes,
// and a longer request fails (EIO). Every part of the buffer must be
// filled, the last partial block too.
TEST(Getentropy, FillsBuffersLongerThanOneCallTakes) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{256}, std::size_t{257}, std::size_t{1000}}) {
    SCOPED_TRACE(size);
    std::vector<unsigned char> bytes(size, 0);
    ASSERT_TRUE(fill_with_getentropy(bytes));
    // 64 zero bytes in a row from a random source: about one chance in
    // 2^512. Each 64-byte block is checked, so a block that was skipped
    // shows.
    for (std::size_t start = 0; start + 64 <= size; start += 64) {
      EXPECT_TRUE(std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                              bytes.begin() + static_cast<std::ptrdiff_t>(start + 64),
                              [](unsigned char byte) { return byte != 0; }))
          << "block at " << start;
    }
    if (size > 64) {
      EXPECT_TRUE(std::any_of(bytes.end() - 64, bytes.end(), [](unsigned char byte) { return byte != 0; }));
    }
  }
}

TEST(Getentropy, TheSystemRefusesMoreThanTheLimitInOneCall) {
  // The limit that fill_with_getentropy keeps to is the system's own.
  std::array<unsigned char, 257> bytes{};
  EXPECT_EQ(getentropy(bytes.data(), 257), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(getentropy(bytes.data(), 256), 0);
}

}  // namespace
}  // namespace quobble::platform::darwin
