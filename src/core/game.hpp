// The number-guessing game, apart from Python and the operating system.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "core/line_io.hpp"
#include "platform/io_error.hpp"
#include "platform/random.hpp"

namespace quobble::core {

enum class GameEnd { won, end_of_input };

// Makes the calling thread's generator, or hands out the one made before on
// that thread; or gives the error that kept it from being made.
using ThreadGeneratorMaker = std::function<std::expected<platform::RandomSource*, platform::IoError>()>;

// Plays one game on `input` and `output` (the process's standard streams
// in the module, scripted streams in tests): the welcome, then the draw
// from the generator that `make_generator` gives, then turns until a guess
// hits the target. Every message ends with a line feed, so each is
// delivered before the game goes on. A generator that cannot be had, a
// failed write or a failed read raises an internal failure; end of input
// ends the game with GameEnd::end_of_input.
GameEnd play_game(LineReader& input, LineWriter& output, const ThreadGeneratorMaker& make_generator);

// A number from 1 to 100, every one equally likely: values of the
// generator that would bias the result are drawn again.
std::uint32_t draw_target(platform::RandomSource& generator);

// The guess that a line of input names, or nothing when it names none.
std::optional<std::uint32_t> parse_guess(std::string_view line) noexcept;

}  // namespace quobble::core
