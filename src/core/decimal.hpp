// Decimal text of an unsigned integer, without touching the heap.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quobble::core {

class DecimalText {
 public:
  // Writes from the last digit backwards, two digits per division, so the
  // length never has to be worked out first.
  explicit DecimalText(std::uint64_t value) noexcept {
    char* start = digits_ + sizeof digits_;
    while (value >= 100) {
      const auto pair = static_cast<std::size_t>(value % 100) * 2;
      value /= 100;
      start -= 2;
      std::memcpy(start, digit_pairs + pair, 2);
    }
    if (value >= 10) {
      start -= 2;
      std::memcpy(start, digit_pairs + static_cast<std::size_t>(value) * 2, 2);
    } else {
      *--start = static_cast<char>('0' + value);
    }
    start_ = static_cast<unsigned char>(start - digits_);
  }

  std::string_view view() const noexcept { return {digits_ + start_, sizeof digits_ - start_}; }

 private:
  static constexpr char digit_pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";

  char digits_[20];  // 18446744073709551615 has 20 digits
  unsigned char start_;
};

}  // namespace quobble::core
