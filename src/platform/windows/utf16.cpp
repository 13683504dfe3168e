#include "platform/windows/utf16.hpp"

#include "platform/utf8.hpp"

namespace quobble::platform::windows {
namespace {

constexpr wchar_t replacement_character = 0xFFFD;

}  // namespace

std::size_t incomplete_utf8_tail(std::string_view bytes) noexcept {
  // The lead byte of an incomplete sequence is among the last three bytes.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const std::string_view tail = bytes.substr(bytes.size() - back);
    const auto byte = static_cast<unsigned char>(tail[0]);
    if ((byte & 0xC0u) == 0x80u) continue;  // a continuation byte: look further back
    // Every byte after the lead fits, and the lead wants more of them.
    if (sequence_length(byte) > back && next_code_point(tail).length == back) return back;
    return 0;
  }
  return 0;
}

std::size_t utf8_to_utf16(std::string_view bytes, std::span<wchar_t> units) noexcept {
  std::size_t written = 0;
  while (!bytes.empty()) {
    const CodePointStep step = next_code_point(bytes);
    bytes.remove_prefix(step.length);
    if (!step.valid) {
      units[written++] = replacement_character;
      continue;
    }
    char32_t code_point = step.code_point;
    if (code_point < 0x10000) {
      units[written++] = static_cast<wchar_t>(code_point);
    } else {
      code_point -= 0x10000;
      units[written++] = static_cast<wchar_t>(0xD800 + (code_point >> 10));
      units[written++] = static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF));
    }
  }
  return written;
}

std::expected<std::size_t, UnpairedSurrogate> utf16_to_utf8(std::span<const wchar_t> units,
                                                            std::span<char> bytes) noexcept {
  std::size_t written = 0;
  const auto put = [&](char32_t value) { bytes[written++] = static_cast<char>(value); };
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t code_point = static_cast<char16_t>(units[i]);
    if (is_high_surrogate(units[i])) {
      if (i + 1 == units.size() || !is_low_surrogate(units[i + 1]))
        return std::unexpected(UnpairedSurrogate{});
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (static_cast<char16_t>(units[i + 1]) - 0xDC00u);
      ++i;
    } else if (is_low_surrogate(units[i])) {
      return std::unexpected(UnpairedSurrogate{});
    }
    if (code_point < 0x80) {
      put(code_point);
    } else if (code_point < 0x800) {
      put(0xC0 | (code_point >> 6));
      put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      put(0xE0 | (code_point >> 12));
      put(0x80 | ((code_point >> 6) & 0x3F));
      put(0x80 | (code_point & 0x3F));
    } else {
      put(0xF0 | (code_point >> 18));
      put(0x80 | ((code_point >> 12) & 0x3F));
      put(0x80 | ((code_point >> 6) & 0x3F));
      put(0x80 | (code_point & 0x3F));
    }
  }
  return written;
}

}  // namespace quobble::platform::windows
