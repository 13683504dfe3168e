// UTF-8 checks and decoding, free of the Python API.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/memory.hpp"

namespace quobble::core {

using platform::Text;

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

}  // namespace quobble::core
