// Whole games over scripted raw streams, through the line reader and
// writer, and a scripted generator, against a model of the transcript:
// every message, how the game ends, how much input and how many random
// values it used.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "chunked_input.hpp"
#include "core/failure.hpp"
#include "core/game.hpp"
#include "core/line_io.hpp"
#include "models.hpp"

namespace quobble::fuzz {
namespace {

// The whole input fits in one block of the line reader (8192 bytes), so
// that it never takes a part of a chunk.
constexpr std::size_t max_input_bytes = 4096;

struct Script {
  bool entropy_fails = false;
  std::vector<std::uint32_t> draws;  // then zeros
  std::optional<std::size_t> failing_write;
  std::vector<Step> input;  // then end of input
};

const Utf8Model& utf8_model() {
  static const Utf8Model model;
  return model;
}

Script make_script(FuzzedDataProvider& provider) {
  Script script;
  script.entropy_fails = provider.ConsumeIntegralInRange(0, 31) == 31;
  for (int i = provider.ConsumeIntegralInRange(0, 3); i > 0; --i)
    script.draws.push_back(provider.ConsumeIntegral<std::uint32_t>());
  if (const auto write = provider.ConsumeIntegralInRange<std::size_t>(0, 255); write < 32)
    script.failing_write = write;
  std::size_t bytes = 0;
  while (provider.remaining_bytes() > 0 && script.input.size() < 128) {
    const std::size_t steps = script.input.size();
    switch (provider.ConsumeIntegralInRange(0, 31)) {
      case 0: script.input.push_back({Step::error, {}, EIO}); break;
      // A byte that is not UTF-8 anywhere: the line it falls into is not.
      case 1: script.input.push_back({Step::bytes, "\xFF", 0}); break;
      case 2: script.input.push_back({Step::end, {}, 0}); break;
      default: {
        // Text that is UTF-8, so that the game goes on past it; a chunk
        // without a line feed runs into the next.
        std::string text = utf8_model().decode_lossy(provider.ConsumeRandomLengthString(24));
        if (provider.ConsumeBool()) text += '\n';
        if (!text.empty()) script.input.push_back({Step::bytes, std::move(text), 0});
      }
    }
    if (script.input.size() > steps) bytes += script.input.back().text.size();
    // Another step is at most 24 bytes decoded to 3 bytes each, and a line
    // feed.
    if (bytes + 24 * 3 + 1 > max_input_bytes) break;
  }
  return script;
}

class ScriptedGenerator final : public platform::RandomSource {
 public:
  explicit ScriptedGenerator(const std::vector<std::uint32_t>& draws) : draws_(draws) {}
  std::uint32_t next_u32() override { return used < draws_.size() ? draws_[used++] : (++used, 0); }
  std::size_t used = 0;

 private:
  const std::vector<std::uint32_t>& draws_;
};

// Records what each call delivers, and fails the call that the script
// names. Every message of the game ends with a line feed, so the line
// writer delivers each in a call of its own.
class ScriptedOutput final : public platform::RawOutput {
 public:
  explicit ScriptedOutput(const Script& script) : script_(script) {}

  std::expected<void, IoError> write_all(std::string_view text) override {
    if (script_.failing_write == writes_++) return std::unexpected(IoError::from_os(ENOSPC));
    transcript.emplace_back(text);
    return {};
  }

  std::vector<std::string> transcript;

 private:
  const Script& script_;
  std::size_t writes_ = 0;
};

struct Outcome {
  enum End { won, end_of_input, failed } end = failed;
  std::string failure;
  std::vector<std::string> transcript;
  std::size_t draws_used = 0;
};

// The game as its rules tell it, reading its lines from `input`.
Outcome model_game(const Script& script, ModelReader& input) {
  Outcome outcome;
  std::size_t writes = 0;
  const auto say = [&](std::string message) {
    if (script.failing_write == writes++) {
      outcome.failure = "failed printing to stdout: No space left on device (os error 28)";
      return false;
    }
    outcome.transcript.push_back(std::move(message));
    return true;
  };
  if (!say("Guess the number!\n")) return outcome;
  if (script.entropy_fails) {
    outcome.failure =
        "failed to initialize the per-thread random number generator: Input/output error (os error 5)";
    return outcome;
  }
  // A value v stands for target v * 100 / 2^32 + 1, unless the low half of
  // v * 100 is 100 * 2^25 or more: those values would favour some targets,
  // and the next value is drawn instead.
  std::uint32_t target = 1;
  for (;;) {
    const std::uint64_t value =
        outcome.draws_used < script.draws.size() ? script.draws[outcome.draws_used] : 0;
    ++outcome.draws_used;
    if ((value * 100) % (std::uint64_t{1} << 32) < (std::uint64_t{100} << 25)) {
      target = static_cast<std::uint32_t>(value * 100 / (std::uint64_t{1} << 32) + 1);
      break;
    }
  }
  for (;;) {
    if (!say("Please input your guess.\n")) return outcome;
    const Expected read = input.read_line();
    if (read.kind == Expected::error) {
      outcome.failure =
          R"(Failed to read line: Os { code: 5, kind: Uncategorized, message: "Input/output error" })";
      return outcome;
    }
    if (read.kind == Expected::invalid) {
      outcome.failure =
          R"(Failed to read line: Error { kind: InvalidData, message: "stream did not contain valid UTF-8" })";
      return outcome;
    }
    if (read.text.empty()) {
      outcome.end = Outcome::end_of_input;
      return outcome;
    }
    const std::optional<std::uint32_t> guess = model_parse_guess(read.text);
    if (!guess) continue;
    if (!say("You guessed: " + std::to_string(*guess) + "\n")) return outcome;
    const char* verdict = *guess < target ? "Too small!\n" : *guess > target ? "Too big!\n" : "You win!\n";
    if (!say(verdict)) return outcome;
    if (*guess == target) {
      outcome.end = Outcome::won;
      return outcome;
    }
  }
}

void run(FuzzedDataProvider& provider) {
  const Script script = make_script(provider);
  ChunkedInput input(script.input);
  ScriptedOutput output(script);
  core::LineReader reader(input);
  core::LineWriter writer(output);
  ScriptedGenerator generator(script.draws);
  Outcome got;
  try {
    const core::GameEnd end =
        core::play_game(reader, writer, [&]() -> std::expected<platform::RandomSource*, IoError> {
          if (script.entropy_fails) return std::unexpected(IoError::from_os(EIO));
          return &generator;
        });
    got.end = end == core::GameEnd::won ? Outcome::won : Outcome::end_of_input;
  } catch (const core::InternalFailure& failure) {
    got.failure = std::string_view(failure.message());
  }
  ModelReader model_input(script.input);
  const Outcome expected = model_game(script, model_input);
  check(got.end == expected.end, "the game ended otherwise than the model");
  check(got.failure == expected.failure, "the game failed with another message than the model");
  check(output.transcript == expected.transcript, "the transcript differs from the model's");
  check(input.steps_taken() == model_input.steps_taken(), "the game read another part of its input than the model");
  check(generator.used == expected.draws_used, "the game drew another number of values than the model");
}

}  // namespace
}  // namespace quobble::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A failure report then never carries a backtrace, which would be slow.
  unsetenv("QUOBBLE_BACKTRACE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  quobble::fuzz::run(provider);
  return 0;
}
