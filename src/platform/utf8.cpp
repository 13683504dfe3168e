#include "platform/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quobble::platform {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct LeadByte {
  std::size_t length;       // 0 for a byte that cannot start a sequence
  std::uint8_t second_low;  // allowed range of the second byte
  std::uint8_t second_high;
  char32_t payload_mask;
};

constexpr LeadByte classify(std::uint8_t byte) noexcept {
  if (byte < 0x80) return {1, 0, 0, 0x7F};
  if (byte < 0xC2) return {0, 0, 0, 0};
  if (byte < 0xE0) return {2, 0x80, 0xBF, 0x1F};
  if (byte == 0xE0) return {3, 0xA0, 0xBF, 0x0F};
  if (byte == 0xED) return {3, 0x80, 0x9F, 0x0F};  // no surrogates
  if (byte < 0xF0) return {3, 0x80, 0xBF, 0x0F};
  if (byte == 0xF0) return {4, 0x90, 0xBF, 0x07};
  if (byte < 0xF4) return {4, 0x80, 0xBF, 0x07};
  if (byte == 0xF4) return {4, 0x80, 0x8F, 0x07};  // nothing above U+10FFFF
  return {0, 0, 0, 0};
}

// An ASCII byte is a whole code point, so its test needs no decoding; the
// ends of most lines are ASCII.
constexpr bool is_ascii(char c) noexcept { return static_cast<std::uint8_t>(c) < 0x80; }
// Never true of a byte that is not ASCII, whether char is signed or not.
constexpr bool is_ascii_white_space(char c) noexcept { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

}  // namespace

CodePointStep next_code_point(std::string_view bytes) noexcept {
  const auto lead_byte = static_cast<std::uint8_t>(bytes[0]);
  const LeadByte lead = classify(lead_byte);
  if (lead.length == 0) return {1, false, 0};
  char32_t code_point = lead_byte & lead.payload_mask;
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (i >= bytes.size()) return {i, false, 0};
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    const std::uint8_t low = i == 1 ? lead.second_low : 0x80;
    const std::uint8_t high = i == 1 ? lead.second_high : 0xBF;
    if (byte < low || byte > high) return {i, false, 0};
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  return {lead.length, true, code_point};
}

namespace {

// is_valid_utf8 for text that is not all ASCII; out of line, so that the
// ASCII test needs no registers saved.
[[gnu::noinline]] bool is_valid_utf8_from(const char* p, const char* end) noexcept {
  while (p != end) {
    if (is_ascii(*p)) {
      ++p;
      continue;
    }
    const CodePointStep step = next_code_point(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (!step.valid) return false;
    p += step.length;
  }
  return true;
}

template <class Word>
Word load(const char* p) noexcept {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Whether all `size` bytes at `p` are ASCII: the top bits of eight bytes at
// a time (the last eight overlapping those before), of four and four for
// four to seven bytes, instead of a test a byte.
bool is_ascii(const char* p, std::size_t size) noexcept {
  if (size >= 8) {
    auto bits = load<std::uint64_t>(p + size - 8);
    for (std::size_t i = 0; i + 8 < size; i += 8) bits |= load<std::uint64_t>(p + i);
    return (bits & 0x8080808080808080u) == 0;
  }
  if (size >= 4) return ((load<std::uint32_t>(p) | load<std::uint32_t>(p + size - 4)) & 0x80808080u) == 0;
  unsigned bits = 0;
  for (std::size_t i = 0; i < size; ++i) bits |= static_cast<std::uint8_t>(p[i]);
  return (bits & 0x80u) == 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  // ASCII text is by far the common case.
  if (is_ascii(bytes.data(), bytes.size())) return true;
  return is_valid_utf8_from(bytes.data(), bytes.data() + bytes.size());
}

Text decode_lossy(std::string_view bytes) {
  Text text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const CodePointStep step = next_code_point(bytes);
    if (step.valid)
      text.append(bytes.substr(0, step.length));
    else
      text.append(replacement_character);
    bytes.remove_prefix(step.length);
  }
  return text;
}

std::size_t sequence_length(unsigned char lead) noexcept { return classify(lead).length; }

namespace {

// The white space that trim_white_space takes off either end from the first
// character there that is not ASCII; out of line, so that the ASCII loops
// need no registers saved.
[[gnu::noinline]] std::string_view trim_white_space_from(std::string_view text) noexcept {
  while (!text.empty()) {
    const CodePointStep step = next_code_point(text);
    if (!step.valid || !is_white_space(step.code_point)) break;
    text.remove_prefix(step.length);
  }
  while (!text.empty()) {
    // Back up over continuation bytes to the start of the last code point.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u)
      --start;
    const CodePointStep step = next_code_point(text.substr(start));
    if (!step.valid || start + step.length != text.size() || !is_white_space(step.code_point)) break;
    text.remove_suffix(step.length);
  }
  return text;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) noexcept {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && is_ascii_white_space(*begin)) ++begin;
  while (end != begin && is_ascii_white_space(end[-1])) --end;
  // Either end may still start with white space that is not ASCII. Where
  // nothing is left, the empty rest lies at the end of the text, as when the
  // white space is taken off from the front alone.
  if (begin != end && (!is_ascii(*begin) || !is_ascii(end[-1]))) {
    const std::string_view rest =
        trim_white_space_from(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    return rest.empty() ? text.substr(text.size()) : rest;
  }
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace quobble::platform
