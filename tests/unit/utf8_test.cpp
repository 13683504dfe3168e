#include "platform/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

namespace quobble::platform {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string lossy;  // what decode_lossy makes of it
};

TEST(Utf8, ValidationAndLossyDecoding) {
  const Utf8Case cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"\xC2\xA0\xE3\x80\x80\xF0\x9F\x98\x80", true, "\xC2\xA0\xE3\x80\x80\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\xED\x9F\xBF", true, "\xED\x9F\xBF"},          // U+D7FF
      {"\xED\xA0\x80", false, fffd + fffd + fffd},     // a lone surrogate
      {"a\xFF"
       "b",
       false, "a" + fffd + "b"},
      {"\xC0\x80", false, fffd + fffd},                        // overlong
      {"\xE0\x80\x80", false, fffd + fffd + fffd},             // overlong
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xE2\x82", false, fffd},                               // truncated: one maximal subpart
      {"\xE2\x82"
       "x",
       false, fffd + "x"},
      {"\xF0\x9F\x98", false, fffd},
      {"\x80\x80", false, fffd + fffd},  // stray continuation bytes
      {"\xF8\x88\x80\x80\x80", false, fffd + fffd + fffd + fffd + fffd},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(std::string_view(decode_lossy(c.bytes)), c.lossy);
  }
}

TEST(Utf8, ValidationSeesEveryByteOfTextsOfAnyLength) {
  // The ASCII test reads words of eight and four bytes; a byte that is not
  // ASCII must count wherever it falls among them.
  for (std::size_t length = 1; length <= 25; ++length) {
    const std::string ascii(length, 'a');
    EXPECT_TRUE(is_valid_utf8(ascii)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string text = ascii;
      text[at] = '\xFF';
      EXPECT_FALSE(is_valid_utf8(text)) << length << " bytes, invalid at " << at;
      text[at] = '\xC2';  // a lead byte, valid only with its continuation
      EXPECT_FALSE(is_valid_utf8(text)) << length << " bytes, cut sequence at " << at;
      if (at + 1 < length) {
        text[at + 1] = '\xA0';
        EXPECT_TRUE(is_valid_utf8(text)) << length << " bytes, U+00A0 at " << at;
      }
    }
  }
}

TEST(Utf8, NextCodePointDecodesScalarValues) {
  EXPECT_EQ(next_code_point("\xE3\x80\x80").code_point, U'\u3000');
  EXPECT_EQ(next_code_point("\xF0\x9F\x98\x80").code_point, U'\U0001F600');
  EXPECT_EQ(next_code_point("\xC2\x85").code_point, U'\u0085');
  EXPECT_EQ(next_code_point("\xC2\x85").length, 2u);
}

}  // namespace
}  // namespace quobble::platform
