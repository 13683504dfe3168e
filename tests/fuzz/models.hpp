// Small models of the Python-free code, for the fuzz harnesses to compare
// the real code with. Each is written from the rule it models, not from the
// code: UTF-8 from the encoder alone, trimming as matching of the encoded
// white space characters, guesses as text compared with the largest one.
#pragma once

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quobble::fuzz {

// Ends the run when `condition` is false. The text goes where sanitizer
// reports go, which stays open when the fuzzer discards the program's own
// standard error.
inline void check(bool condition, const char* what) {
  if (condition) return;
  __sanitizer_report_error_summary(what);
  std::abort();
}

// The UTF-8 encoding of a code point up to U+10FFFF.
inline std::string encode(char32_t c) {
  const auto byte = [](char32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
  if (c < 0x80) return {byte(c)};
  if (c < 0x800) return {byte(0xC0 | (c >> 6)), byte(0x80 | (c & 0x3F))};
  if (c < 0x10000) return {byte(0xE0 | (c >> 12)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F))};
  return {byte(0xF0 | (c >> 18)), byte(0x80 | ((c >> 12) & 0x3F)), byte(0x80 | ((c >> 6) & 0x3F)),
          byte(0x80 | (c & 0x3F))};
}

// The code points with the Unicode property White_Space.
inline constexpr std::array<char32_t, 25> white_space = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// What is left of `text` when encoded white space characters are taken off
// the front for as long as one is there, and then off the back.
inline std::string_view model_trim(std::string_view text) {
  static const std::vector<std::string> encoded = [] {
    std::vector<std::string> all;
    for (const char32_t c : white_space) all.push_back(encode(c));
    return all;
  }();
  for (bool found = true; found;) {
    found = false;
    for (const std::string& space : encoded) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        found = true;
      }
    }
  }
  for (bool found = true; found;) {
    found = false;
    for (const std::string& space : encoded) {
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        found = true;
      }
    }
  }
  return text;
}

// The guess a line names: after trimming, an optional '+' and decimal
// digits whose value, leading zeros aside, is at most 4294967295.
inline std::optional<std::uint32_t> model_parse_guess(std::string_view line) {
  std::string_view text = model_trim(line);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  constexpr std::string_view largest = "4294967295";
  if (text.size() > largest.size() || (text.size() == largest.size() && text > largest)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return static_cast<std::uint32_t>(value);
}

// UTF-8 from its definition: a well-formed sequence is the encoding of a
// code point that is not a surrogate, and a maximal subpart is the longest
// start of such a sequence.
class Utf8Model {
 public:
  Utf8Model() {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const std::string bytes = encode(c);
      whole_.push_back(key(bytes));
      for (std::size_t length = 1; length < bytes.size(); ++length)
        starts_.push_back(key(std::string_view(bytes).substr(0, length)));
    }
    for (std::vector<std::uint64_t>* keys : {&whole_, &starts_}) {
      std::ranges::sort(*keys);
      keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
    }
  }

  // The length of the well-formed sequence that `bytes` starts with, or 0.
  std::size_t whole_at(std::string_view bytes) const {
    for (std::size_t length = 1; length <= 4 && length <= bytes.size(); ++length)
      if (std::ranges::binary_search(whole_, key(bytes.substr(0, length)))) return length;
    return 0;
  }

  // The length of the longest start of a well-formed sequence that `bytes`
  // starts with, at least 1 (for a byte that starts nothing).
  std::size_t maximal_subpart(std::string_view bytes) const {
    std::size_t longest = 1;
    for (std::size_t length = 1; length <= 3 && length <= bytes.size(); ++length)
      if (std::ranges::binary_search(starts_, key(bytes.substr(0, length)))) longest = length;
    return longest;
  }

  bool valid(std::string_view bytes) const {
    while (!bytes.empty()) {
      const std::size_t length = whole_at(bytes);
      if (length == 0) return false;
      bytes.remove_prefix(length);
    }
    return true;
  }

  std::string decode_lossy(std::string_view bytes) const {
    std::string text;
    while (!bytes.empty()) {
      std::size_t length = whole_at(bytes);
      if (length > 0) {
        text.append(bytes.substr(0, length));
      } else {
        length = maximal_subpart(bytes);
        text.append("\xEF\xBF\xBD");
      }
      bytes.remove_prefix(length);
    }
    return text;
  }

 private:
  static std::uint64_t key(std::string_view bytes) {
    std::uint64_t value = bytes.size();
    for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
    return value;
  }

  std::vector<std::uint64_t> whole_;
  std::vector<std::uint64_t> starts_;
};

}  // namespace quobble::fuzz
