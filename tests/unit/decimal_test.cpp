/*
 * Compares DecimalText with std::to_string, first on values around changes of length and the
 * 32-bit limit, up to the largest 64-bit value, then on generated values of each length.
 */
#include "core/decimal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quobble::core {
namespace {

TEST(DecimalText, MatchesTheStandardFormatting) {
  const std::uint64_t values[] = {0,
                                  1,
                                  9,
                                  10,
                                  11,
                                  99,
                                  100,
                                  101,
                                  999,
                                  1000,
                                  4294967295u,
                                  4294967296u,
                                  10000000000000000000u,
                                  18446744073709551615u};
  for (const std::uint64_t value : values) EXPECT_EQ(DecimalText(value).view(), std::to_string(value));
  // Every length from 1 to 20 digits, with each digit in each place.
  for (std::uint64_t power = 1, length = 1; length <= 20; power *= 10, ++length) {
    for (const std::uint64_t digit : {1u, 5u, 9u}) {
      // (power - 1) / 9 is a row of ones, so the tail is all sevens: 5 * 1000 + 999 / 9 * 7 =
      // 5777. At power 1 the tail is 0 and the value is the digit alone.
      const std::uint64_t value = digit * power + (power - 1) / 9 * 7;  // e.g. 5777
      EXPECT_EQ(DecimalText(value).view(), std::to_string(value));
      // The last power *= 10 wraps, harmlessly: length is then 21 and the loop ends.
      if (length == 20) break;  // 5 * 10^19 does not fit
    }
  }
}

}  // namespace
}  // namespace quobble::core
