// The list of function starts of a Mach-O image (LC_FUNCTION_STARTS): the
// offset of each function from the start of the image's __TEXT segment,
// as a run of ULEB128 numbers, the first from 0 and each further one from
// the one before, ended by a 0 or by the end of the data. Plain logic over
// bytes, so that the Linux unit tests check it too.
#pragma once

#include <cstdint>
#include <span>

namespace quobble::platform::darwin {

// Whether `address` (an offset from the start of __TEXT) lies in the
// function that starts at `symbol`: `symbol` is one of the starts, and no
// other start lies after it up to `address`. False also when the list ends
// in the middle of a number, since what it lists is then unknown.
bool in_function_at(std::span<const unsigned char> starts, std::uint64_t symbol, std::uint64_t address) noexcept;

}  // namespace quobble::platform::darwin
