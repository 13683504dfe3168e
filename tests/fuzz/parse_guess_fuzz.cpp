// The guess parser and the white space trimming against their models: any
// bytes as a line of input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/game.hpp"
#include "models.hpp"
#include "platform/utf8.hpp"

namespace quobble::fuzz {
namespace {

void check_line(std::string_view line) {
  const std::string_view trimmed = platform::trim_white_space(line);
  const std::string_view expected = model_trim(line);
  check(trimmed.data() == expected.data() && trimmed.size() == expected.size(),
        "trim_white_space took off other characters than the model");
  check(core::parse_guess(line) == model_parse_guess(line), "parse_guess disagrees with the model");
}

}  // namespace
}  // namespace quobble::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quobble::fuzz::check_line(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
