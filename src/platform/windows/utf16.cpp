#include "platform/windows/utf16.hpp"

#include <cstdint>

namespace quobble::platform::windows {
namespace {

constexpr wchar_t replacement_character = 0xFFFD;

struct Lead {
  std::size_t length;  // 0: the byte cannot start a sequence
  std::uint8_t second_low;
  std::uint8_t second_high;
};

// Which bytes may follow a lead byte: no overlong forms, no surrogates,
// nothing above U+10FFFF.
constexpr Lead lead_of(std::uint8_t byte) noexcept {
  if (byte < 0x80) return {1, 0, 0};
  if (byte < 0xC2) return {0, 0, 0};
  if (byte < 0xE0) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte < 0xF0) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte < 0xF4) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes at the start of `bytes` (at most lead.length) fit the
// sequence that its first byte starts.
std::size_t fitting_prefix(std::string_view bytes, const Lead& lead) noexcept {
  std::size_t taken = 1;
  while (taken < lead.length && taken < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[taken]);
    const std::uint8_t low = taken == 1 ? lead.second_low : 0x80;
    const std::uint8_t high = taken == 1 ? lead.second_high : 0xBF;
    if (byte < low || byte > high) break;
    ++taken;
  }
  return taken;
}

}  // namespace

std::size_t incomplete_utf8_tail(std::string_view bytes) noexcept {
  // The lead byte of an incomplete sequence is among the last three bytes.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const std::string_view tail = bytes.substr(bytes.size() - back);
    const auto byte = static_cast<std::uint8_t>(tail[0]);
    if ((byte & 0xC0u) == 0x80u) continue;  // a continuation byte: look further back
    const Lead lead = lead_of(byte);
    if (lead.length > back && fitting_prefix(tail, lead) == back) return back;
    return 0;
  }
  return 0;
}

std::size_t utf8_to_utf16(std::string_view bytes, std::span<wchar_t> units) noexcept {
  std::size_t written = 0;
  while (!bytes.empty()) {
    const Lead lead = lead_of(static_cast<std::uint8_t>(bytes[0]));
    if (lead.length == 0) {
      units[written++] = replacement_character;
      bytes.remove_prefix(1);
      continue;
    }
    const std::size_t taken = fitting_prefix(bytes, lead);
    if (taken < lead.length) {
      units[written++] = replacement_character;
      bytes.remove_prefix(taken);
      continue;
    }
    static constexpr std::uint8_t payload_masks[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code_point = static_cast<std::uint8_t>(bytes[0]) & payload_masks[lead.length];
    for (std::size_t i = 1; i < lead.length; ++i)
      code_point = (code_point << 6) | (static_cast<std::uint8_t>(bytes[i]) & 0x3Fu);
    bytes.remove_prefix(lead.length);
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
