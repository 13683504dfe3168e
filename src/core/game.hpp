// The number-guessing game, apart from Python and the operating system.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/io_error.hpp"
#include "platform/memory.hpp"
#include "platform/random.hpp"

namespace quobble::core {

using platform::Text;

// What the game needs of a console; the process's own console in the
// module, a scripted one in tests.
class GameConsole {
 public:
  virtual ~GameConsole() = default;
  // Writes one message; it is delivered before this returns.
  virtual std::expected<void, platform::IoError> write(std::string_view message) = 0;
  // Appends one line of input to `line`; returns the bytes appended, 0 at
  // end of input.
  virtual std::expected<std::size_t, platform::IoError> read_line(Text& line) = 0;
};

enum class GameEnd { won, end_of_input };

// Hands out the calling thread's generator, or the error that kept it from
// being made.
using GeneratorAccess = std::function<std::expected<platform::RandomSource*, platform::IoError>()>;

// Plays one game: the welcome, then the draw from the generator that
// `generator` hands out, then turns until a guess hits the target. A
// generator that cannot be had, a failed write or a failed read raises an
// internal failure; end of input ends the game with GameEnd::end_of_input.
GameEnd play_game(GameConsole& console, const GeneratorAccess& generator);

// A number from 1 to 100, every one equally likely: values of the
// generator that would bias the result are drawn again.
std::uint32_t draw_target(platform::RandomSource& generator);

// The guess that a line of input names, or nothing when it names none.
std::optional<std::uint32_t> judge_line(std::string_view line) noexcept;

}  // namespace quobble::core
