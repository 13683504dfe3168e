// UTF-8 and UTF-16 for the console's wide-character calls.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

namespace quobble::platform::windows {

static_assert(sizeof(wchar_t) == 2, "the Windows console speaks UTF-16");

// The bytes at the end of `bytes` that start a UTF-8 sequence which more
// bytes could still complete: a lead byte and the fitting continuation bytes
// after it, fewer than it needs. 0 when `bytes` ends on a whole character or
// on bytes that no continuation could make valid.
std::size_t incomplete_utf8_tail(std::string_view bytes) noexcept;

// Converts all of `bytes` to UTF-16 in `units`, which must have room for
// bytes.size() units (never more are needed), and returns the units written.
// Each maximal invalid subsequence becomes one U+FFFD, as an incomplete
// sequence at the end does.
std::size_t utf8_to_utf16(std::string_view bytes, std::span<wchar_t> units) noexcept;

// A lone surrogate in UTF-16 input.
struct UnpairedSurrogate {};

// Converts all of `units` to UTF-8 in `bytes`, which must have room for
// 3 * units.size() bytes, and returns the bytes written; fails on a high
// surrogate without a low one after it, or a low one without a high one
// before it.
std::expected<std::size_t, UnpairedSurrogate> utf16_to_utf8(std::span<const wchar_t> units,
                                                            std::span<char> bytes) noexcept;

inline bool is_high_surrogate(wchar_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool is_low_surrogate(wchar_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace quobble::platform::windows
