#include "core/game.hpp"

#include <cerrno>
#include <deque>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/failure.hpp"
#include "platform/utf8.hpp"
#include "scripted_streams.hpp"

namespace quobble::core {
namespace {

using platform::IoError;
using platform::trim_white_space;
using testing_support::RecordingOutput;
using testing_support::ScriptedInput;

// Yields its values in order; running out is a test error.
class StubGenerator final : public platform::RandomSource {
 public:
  explicit StubGenerator(std::deque<std::uint32_t> values) : values_(std::move(values)) {}
  std::uint32_t next_u32() override {
    EXPECT_FALSE(values_.empty()) << "the generator was asked for more values than scripted";
    if (values_.empty()) return 0;
    const std::uint32_t value = values_.front();
    values_.pop_front();
    return value;
  }
  std::size_t left() const { return values_.size(); }

 private:
  std::deque<std::uint32_t> values_;
};

// A game's streams: scripted input, and output that records each delivery.
// Every message of the game ends with a line feed, so each write of the
// line writer is one message.
struct ScriptedGameStreams {
  explicit ScriptedGameStreams(std::deque<std::variant<std::string, int>> chunks)
      : input(std::move(chunks)) {}

  const std::vector<std::string>& transcript() const { return output.writes; }

  ScriptedInput input;
  RecordingOutput output;
  LineReader reader{input};
  LineWriter writer{output};
};

// Hands out `generator` to the game.
ThreadGeneratorMaker source_of(StubGenerator& generator) {
  return [&generator] { return std::expected<platform::RandomSource*, IoError>(&generator); };
}

// The generator value that makes `target` the number to find.
std::uint32_t value_for(std::uint32_t target) {
  return static_cast<std::uint32_t>(((std::uint64_t{target - 1} << 32u) + 99) / 100);
}

GameEnd play(ScriptedGameStreams& streams, const ThreadGeneratorMaker& make_generator) {
  return play_game(streams.reader, streams.writer, make_generator);
}

std::string failure_message(ScriptedGameStreams& streams, StubGenerator& generator) {
  try {
    play(streams, source_of(generator));
  } catch (const InternalFailure& failure) {
    return std::string(std::string_view(failure.message()));
  }
  ADD_FAILURE() << "the game did not fail";
  return {};
}

TEST(Game, WholeGameTranscript) {
  StubGenerator generator({value_for(37)});
  ScriptedGameStreams streams({"50\n", "abc\n", "25\n", "37\n", "never read\n"});
  EXPECT_EQ(play(streams, source_of(generator)), GameEnd::won);
  const std::vector<std::string> expected = {
      "Guess the number!\n",        "Please input your guess.\n", "You guessed: 50\n", "Too big!\n",
      "Please input your guess.\n", "Please input your guess.\n", "You guessed: 25\n", "Too small!\n",
      "Please input your guess.\n", "You guessed: 37\n",          "You win!\n"};
  EXPECT_EQ(streams.transcript(), expected);
}

TEST(Game, EndOfInputEndsTheGameAfterThePrompt) {
  StubGenerator generator({value_for(5)});
  ScriptedGameStreams streams({"9\n"});
  EXPECT_EQ(play(streams, source_of(generator)), GameEnd::end_of_input);
  const std::vector<std::string> expected = {"Guess the number!\n", "Please input your guess.\n",
                                             "You guessed: 9\n", "Too big!\n", "Please input your guess.\n"};
  EXPECT_EQ(streams.transcript(), expected);
}

TEST(Game, GamesInARowContinueTheSameGenerator) {
  StubGenerator generator({0xFFFFFFFF, value_for(3), value_for(4), 99});
  const auto source = source_of(generator);
  ScriptedGameStreams first({"3\n"});
  EXPECT_EQ(play(first, source), GameEnd::won);
  ScriptedGameStreams second({"3\n", "4\n"});
  EXPECT_EQ(play(second, source), GameEnd::won);
  EXPECT_EQ(second.transcript().back(), "You win!\n");
  EXPECT_EQ(second.transcript()[3], "Too small!\n");
  EXPECT_EQ(generator.left(), 1u);
}

TEST(Game, UnreadableLineIsAFailure) {
  StubGenerator generator({value_for(5)});
  ScriptedGameStreams streams({"1\n", "\xFF\n", "5\n"});
  EXPECT_EQ(
      failure_message(streams, generator),
      "Failed to read line: Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }");
  EXPECT_EQ(streams.transcript().back(), "Please input your guess.\n");
}

TEST(Game, FailedWriteIsAFailure) {
  StubGenerator generator({});
  ScriptedGameStreams streams({});
  streams.output.fail_with = ENOSPC;
  EXPECT_EQ(failure_message(streams, generator),
            "failed printing to stdout: No space left on device (os error 28)");
}

TEST(Game, WelcomeComesBeforeTheGeneratorIsMade) {
  ScriptedGameStreams streams({"1\n"});
  try {
    play(streams, [] {
      return std::expected<platform::RandomSource*, IoError>(std::unexpected(IoError::from_os(ENOSYS)));
    });
    ADD_FAILURE() << "the game did not fail";
  } catch (const InternalFailure& failure) {
    EXPECT_EQ(failure.message(),
              "failed to initialize the per-thread random number generator: Function not implemented (os "
              "error 38)");
  }
  const std::vector<std::string> expected = {"Guess the number!\n"};
  EXPECT_EQ(streams.transcript(), expected);
}

TEST(Game, FailuresReportTheirPlaceRelativeToTheProjectRoot) {
  StubGenerator generator({});
  ScriptedGameStreams streams({});
  streams.output.fail_with = EIO;
  try {
    play(streams, source_of(generator));
    ADD_FAILURE() << "the game did not fail";
  } catch (const InternalFailure& failure) {
    EXPECT_STREQ(failure.location().file_name(), "src/core/game.cpp");
    EXPECT_GT(failure.location().line(), 0u);
    EXPECT_GT(failure.location().column(), 0u);
  }
}

TEST(DrawTarget, WideningMultiplyWithRejection) {
  const struct {
    std::deque<std::uint32_t> values;
    std::uint32_t target;
    std::size_t left;
  } cases[] = {
      {{0, 7}, 1, 1},
      {{42949673, 7}, 2, 1},
      {{0x80000000, 7}, 51, 1},
      {{0xFD70A3D8, 7}, 100, 1},
      {{0xFFFFFFFF, 5}, 1, 0},            // rejected, then the next value is used
      {{42949672, 0xFFFFFFFF, 0}, 1, 0},  // two rejections in a row
  };
  for (const auto& c : cases) {
    StubGenerator generator(c.values);
    EXPECT_EQ(draw_target(generator), c.target) << c.values.front();
    EXPECT_EQ(generator.left(), c.left) << c.values.front();
  }
}

TEST(ParseGuess, GuessesAndNonGuesses) {
  const struct {
    std::string line;
    std::optional<std::uint32_t> guess;
  } cases[] = {
      {"42\n", 42},
      {" 42 \r\n", 42},
      {"42", 42},
      {"\xC2\xA0"
       "42\xE3\x80\x80\n",
       42},
      {"+7", 7},
      {"007", 7},
      {"+007", 7},
      {"0", 0},
      {"+0", 0},
      {"4294967295", 4294967295u},
      {"00000000000000000042", 42},
      {"4294967296", std::nullopt},
      {"+4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-7", std::nullopt},
      {"-0", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++7", std::nullopt},
      {"+-7", std::nullopt},
      {"4 2", std::nullopt},
      {"42.0", std::nullopt},
      {"0x2A", std::nullopt},
      {"1_000", std::nullopt},
      {"abc", std::nullopt},
      {"\n", std::nullopt},
      {"   \n", std::nullopt},
      {"", std::nullopt},
      {"\xEF\xBC\x94\xEF\xBC\x92", std::nullopt},  // full-width digits
      {"\xEF\xBB\xBF"
       "42",
       std::nullopt},                    // byte order mark
      {"42\xE2\x80\x8B", std::nullopt},  // zero width space
      {"\xE1\xA0\x8E"
       "42",
       std::nullopt},  // Mongolian vowel separator
      {"\x1C"
       "42",
       std::nullopt},
      {"42\x1F", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_guess(c.line), c.guess) << testing::PrintToString(c.line);
}

TEST(TrimWhiteSpace, RemovesEveryWhiteSpaceCharacterAndNothingElse) {
  const char* white_space[] = {
      "\t",           "\n",           "\v",           "\f",           "\r",           " ",
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80",
  };
  for (const std::string space : white_space) {
    EXPECT_EQ(trim_white_space(space + space + "4 2" + space), "4 2") << testing::PrintToString(space);
    EXPECT_EQ(parse_guess(space + "42" + space), 42u) << testing::PrintToString(space);
  }
  // ASCII and other white space mixed at either end, and around text that
  // starts or ends with a character that is not ASCII.
  const std::pair<std::string, std::string> mixed[] = {
      {" \xE3\x80\x80\t42 \xC2\xA0\r\n", "42"},
      {"\xC2\xA0 \xC2\xA0x", "x"},
      {"x \xE2\x80\xA8 \n", "x"},
      {" \t\xC3\xA9t\xC3\xA9\n", "\xC3\xA9t\xC3\xA9"},
      {"\xE2\x80\x8B \n", "\xE2\x80\x8B"},
      {" \xC2\xA0\n\xE3\x80\x80 ", ""},
  };
  for (const auto& [line, trimmed] : mixed)
    EXPECT_EQ(trim_white_space(line), trimmed) << testing::PrintToString(line);
  // What is left lies where it was in the text; a line of white space alone
  // leaves nothing, at its end.
  for (const auto& [line, trimmed] : mixed) {
    const std::string_view left = trim_white_space(line);
    const std::size_t at = trimmed.empty() ? line.size() : line.find(trimmed);
    EXPECT_EQ(left.data(), line.data() + at) << testing::PrintToString(line);
  }
  for (const char* line : {"\r\xE2\x80\x82\n", "\xE2\x80\x82", " \xC2\xA0 "}) {
    const std::string_view text = line;
    EXPECT_EQ(trim_white_space(text).data(), text.data() + text.size()) << testing::PrintToString(text);
  }
  const char* look_alikes[] = {"\xE2\x80\x8B", "\xEF\xBB\xBF", "\xE1\xA0\x8E", "\x1C",        "\x1D",
                               "\x1E",         "\x1F",         "\xE2\x80\x8C", "\xE2\x81\xA0"};
  for (const std::string other : look_alikes) {
    EXPECT_EQ(trim_white_space(other + "42" + other), other + "42" + other) << testing::PrintToString(other);
  }
}

}  // namespace
}  // namespace quobble::core
