// The text of an integer, made in place without touching the heap: the one
// number formatter, for results, messages and the failure report (which
// must not allocate).
#pragma once

#include <charconv>
#include <concepts>
#include <string_view>

namespace quobble::platform {

class IntegerText {
 public:
  // `base` from 2 to 36; letters are lower case.
  template <std::integral Integer>
  explicit IntegerText(Integer value, int base = 10) noexcept
      : length_(static_cast<unsigned char>(std::to_chars(digits_, digits_ + sizeof digits_, value, base).ptr -
                                           digits_)) {}

  std::string_view view() const noexcept { return {digits_, length_}; }

 private:
  char digits_[65];  // a sign and 64 binary digits
  unsigned char length_;
};

}  // namespace quobble::platform
