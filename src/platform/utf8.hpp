// UTF-8: checks, decoding, and white space, for every layer above.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/memory.hpp"

namespace quobble::platform {

struct CodePointStep {
  // Bytes taken: a whole code point when `valid`, otherwise the maximal
  // prefix of a well-formed sequence (at least one byte).
  std::size_t length;
  bool valid;
  char32_t code_point;  // meaningful when `valid`
};

// Reads the code point at the start of `bytes`, which must not be empty.
CodePointStep next_code_point(std::string_view bytes) noexcept;

bool is_valid_utf8(std::string_view bytes) noexcept;

// Decodes `bytes`, putting U+FFFD in place of every maximal invalid
// subsequence: an encoded lone surrogate becomes three of them.
Text decode_lossy(std::string_view bytes);

// The length of the sequence that `lead` starts in well-formed UTF-8, or 0
// for a byte that starts none (a continuation byte, C0, C1, F5 to FF).
std::size_t sequence_length(unsigned char lead) noexcept;

// The characters with the Unicode property White_Space.
constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `text` without the white space characters at either end; invalid UTF-8
// is not white space.
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace quobble::platform
