#include "core/game.hpp"

#include "core/failure.hpp"
#include "platform/integer_text.hpp"
#include "platform/utf8.hpp"

namespace quobble::core {
namespace {

constexpr std::string_view welcome = "Guess the number!\n";
constexpr std::string_view prompt = "Please input your guess.\n";
constexpr std::string_view echo_start = "You guessed: ";
constexpr std::string_view too_small = "Too small!\n";
constexpr std::string_view too_big = "Too big!\n";
constexpr std::string_view you_win = "You win!\n";

// 100 * 2^25 - 1: of the 2^32 values, the 100 * 2^25 whose product with 100
// has its low half at or below this split evenly over the 100 targets.
constexpr std::uint32_t acceptance_bound = 0xC7FFFFFF;

// The failures stay out of line, so that the turn itself is only calls of
// the reader and writer.
[[noreturn, gnu::cold, gnu::noinline]] void write_failed(const platform::IoError& error) {
  fail("failed printing to stdout: " + error.display());
}

[[noreturn, gnu::cold, gnu::noinline]] void read_failed(const platform::IoError& error) {
  fail("Failed to read line: " + error.describe());
}

inline void say(LineWriter& output, std::string_view message) {
  if (auto written = output.write(message); !written) write_failed(written.error());
}

void echo(LineWriter& output, std::uint32_t guess) {
  const platform::IntegerText digits(guess);
  char message[echo_start.size() + 20 + 1];
  std::size_t length = 0;
  for (std::string_view part : {echo_start, digits.view(), std::string_view("\n")}) {
    part.copy(message + length, part.size());
    length += part.size();
  }
  say(output, std::string_view(message, length));
}

}  // namespace

std::optional<std::uint32_t> parse_guess(std::string_view line) noexcept {
  std::string_view digits = platform::trim_white_space(line);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Why the acceptance bound is not the tightest one: any bound one below a
// multiple of 100 splits the values evenly over the targets. This one is
// 100 shifted left until its top bit is set, less one, which the
// widening-multiply draw uses for any range because a shift finds it where
// the tightest bound (100 * 42949672 - 1) needs a division. It draws again
// 22 times in 100 where the tightest would about once in 45 million, but it
// stays: the bound decides which values are drawn again, and so which
// target a run of generator values gives, and a tighter one would change
// the targets.
std::uint32_t draw_target(platform::RandomSource& generator) {
  for (;;) {
    const std::uint64_t product = std::uint64_t{generator.next_u32()} * 100u;
    if (static_cast<std::uint32_t>(product) <= acceptance_bound)
      return static_cast<std::uint32_t>(product >> 32u) + 1;
  }
}

GameEnd play_game(LineReader& input, LineWriter& output, const ThreadGeneratorMaker& make_generator) {
  say(output, welcome);
  const auto source = make_generator();
  if (!source)
    fail("failed to initialize the per-thread random number generator: " + source.error().display());
  const std::uint32_t target = draw_target(**source);
  for (;;) {
    say(output, prompt);
    // The line is parsed where the reader holds it: a guess is all a turn
    // keeps of its line.
    std::optional<std::uint32_t> guess;
    const auto read = input.read_line([&guess](std::string_view line) { guess = parse_guess(line); });
    if (!read) read_failed(read.error());
    if (*read == 0) return GameEnd::end_of_input;
    if (!guess) continue;
    echo(output, *guess);
    if (*guess < target) {
      say(output, too_small);
    } else if (*guess > target) {
      say(output, too_big);
    } else {
      say(output, you_win);
      return GameEnd::won;
    }
  }
}

}  // namespace quobble::core
