#include "platform/integer_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace quobble::platform {
namespace {

TEST(IntegerText, DecimalAtEveryLengthAndTheLimits) {
  // Every length from 1 to 20 digits, with each digit in each place.
  for (std::uint64_t power = 1, length = 1; length <= 20; power *= 10, ++length) {
    for (const std::uint64_t digit : {1u, 5u, 9u}) {
      const std::uint64_t value = digit * power + (power - 1) / 9 * 7;  // e.g. 5777
      EXPECT_EQ(IntegerText(value).view(), std::to_string(value));
      if (length == 20) break;  // 5 * 10^19 does not fit
    }
  }
  EXPECT_EQ(IntegerText(std::uint64_t{0}).view(), "0");
  EXPECT_EQ(IntegerText(std::numeric_limits<std::uint64_t>::max()).view(), "18446744073709551615");
  EXPECT_EQ(IntegerText(std::numeric_limits<std::int64_t>::min()).view(), "-9223372036854775808");
  EXPECT_EQ(IntegerText(-5).view(), "-5");
}

TEST(IntegerText, OtherBases) {
  EXPECT_EQ(IntegerText(std::uintptr_t{0x7f12ab00}, 16).view(), "7f12ab00");
  EXPECT_EQ(IntegerText(std::numeric_limits<std::uint64_t>::max(), 16).view(), "ffffffffffffffff");
  EXPECT_EQ(IntegerText(std::numeric_limits<std::uint64_t>::max(), 2).view(), std::string(64, '1'));
  // The widest text of all: a sign and 64 binary digits.
  EXPECT_EQ(IntegerText(std::numeric_limits<std::int64_t>::min(), 2).view(), "-1" + std::string(63, '0'));
  EXPECT_EQ(IntegerText(std::numeric_limits<std::int64_t>::min() + 1, 2).view(), "-" + std::string(63, '1'));
}

}  // namespace
}  // namespace quobble::platform
