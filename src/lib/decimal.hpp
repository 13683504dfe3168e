// Decimal text of an unsigned integer, without touching the heap.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace quobble::lib {

class DecimalText {
 public:
  explicit DecimalText(std::uint64_t value) noexcept
      : length_(static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr -
                                         digits_)) {}

  std::string_view view() const noexcept { return {digits_, length_}; }

 private:
  char digits_[20];  // 18446744073709551615 has 20 digits
  std::size_t length_;
};

}  // namespace quobble::lib
