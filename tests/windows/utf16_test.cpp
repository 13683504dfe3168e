/*
 * Checks, row by row, how many trailing bytes incomplete_utf8_tail counts as an unfinished UTF-8
 * sequence.
 */
#include "platform/windows/utf16.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace quobble::platform::windows {
namespace {

TEST(IncompleteUtf8Tail, OnlyASequenceThatMoreBytesCanFinish) {
  const struct {
    std::string_view bytes;
    // For "a\xE2\x82" this is 2: E2 opens a three-byte sequence lacking one byte, and "a" is
    // already complete.
    std::size_t tail;
  } cases[] = {
      {"", 0},         {"a", 0},         {"\xC3\xA9", 0},     {"\xF0\x9F\x8D\xB2", 0},
      {"a\xC3", 1},    {"a\xE2\x82", 2}, {"\xF0\x9F\x8D", 3}, {"\xF4\x8F", 2},
      {"\xE0\x80", 0},  // overlong: no byte can make it valid
      {"\xED\xA0", 0},  // a surrogate
      {"\xF4\x90", 0},  // above U+10FFFF
      {"\xC0", 0},     {"\xFF", 0},      {"\x80", 0},         {"\xBF\xBF\xBF", 0},
  };
  // EXPECT_EQ doesn't stop the loop, so later rows still run after a mismatch.
  for (const auto& c : cases)
    EXPECT_EQ(incomplete_utf8_tail(c.bytes), c.tail) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace quobble::platform::windows
