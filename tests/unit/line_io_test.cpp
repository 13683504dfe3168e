#include "core/line_io.hpp"

#include <cerrno>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "emulation.hpp"
#include "scripted_streams.hpp"

namespace quobble::core {
namespace {

using testing_support::RecordingOutput;
using testing_support::ScriptedInput;

std::string next_line(LineReader& reader) {
  Text line;
  const auto read = reader.read_line(line);
  EXPECT_TRUE(read.has_value());
  if (read) {
    EXPECT_EQ(*read, line.size());
  }
  return std::string(line);
}

TEST(LineReader, SplitsLinesAcrossChunksAndKeepsWhatItReadAhead) {
  ScriptedInput input({"fir", "st\nsec", "ond\nthird\nlast"});
  LineReader reader(input, 4);  // smaller than a line: the buffer must grow
  EXPECT_EQ(next_line(reader), "first\n");
  EXPECT_EQ(next_line(reader), "second\n");
  EXPECT_EQ(next_line(reader), "third\n");
  EXPECT_EQ(next_line(reader), "last");
  EXPECT_EQ(next_line(reader), "");
  EXPECT_EQ(next_line(reader), "");  // end of input is reported again, at once
}

TEST(LineReader, ServesBufferedLinesWithoutReadingAgain) {
  ScriptedInput input({"one\ntwo\nthree\n"});
  LineReader reader(input);
  EXPECT_EQ(next_line(reader), "one\n");
  const int reads = input.reads;
  EXPECT_EQ(next_line(reader), "two\n");
  EXPECT_EQ(next_line(reader), "three\n");
  EXPECT_EQ(input.reads, reads);
}

TEST(LineReader, InvalidUtf8LineIsConsumedWholeAndAppendsNothing) {
  ScriptedInput input({"ok\nbad \xFF byte\nafter\n"});
  LineReader reader(input);
  EXPECT_EQ(next_line(reader), "ok\n");
  Text line = "kept";
  const auto read = reader.read_line(line);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().describe(),
            "Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }");
  EXPECT_EQ(line, "kept");
  EXPECT_EQ(next_line(reader), "after\n");
}

TEST(LineReader, MultiByteCharacterSplitBetweenReadsIsValid) {
  ScriptedInput input({"\xE3\x80",
                       "\x80"
                       "42\n"});
  LineReader reader(input);
  EXPECT_EQ(next_line(reader),
            "\xE3\x80\x80"
            "42\n");
}

TEST(LineReader, ReadErrorIsReportedAndLaterReadsGoOn) {
  ScriptedInput input({"par", EIO, "tial\n"});
  LineReader reader(input);
  Text line;
  const auto read = reader.read_line(line);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().code(), EIO);
  EXPECT_EQ(next_line(reader), "partial\n");
}

TEST(LineReader, GivesTheMemoryOfALongLineBack) {
  const std::string long_line = std::string(100000, 'x') + "\n";
  const struct {
    std::string after;
    std::size_t capacity;  // once the long line has been read
  } cases[] = {
      {"next\nlast", 64},        // what was read ahead moves to one block
      {"", 64},                   // nothing was read ahead
      {std::string(100, 'y'), 0},  // more than a block is waiting: kept as it is
  };
  for (const auto& c : cases) {
    ScriptedInput input({long_line + c.after});
    LineReader reader(input, 64);
    EXPECT_EQ(next_line(reader), long_line);
    if (c.capacity != 0) {
      EXPECT_EQ(reader.capacity(), c.capacity) << c.after;
    } else {
      EXPECT_GT(reader.capacity(), 64u);
    }
    std::string rest;
    for (std::string line = next_line(reader); !line.empty(); line = next_line(reader)) rest += line;
    EXPECT_EQ(rest, c.after);
  }
}

TEST(LineWriter, DeliversUpToTheLastLineFeedOfEachWrite) {
  RecordingOutput output;
  LineWriter writer(output);
  ASSERT_TRUE(writer.write("no line feed yet"));
  EXPECT_TRUE(output.writes.empty());
  ASSERT_TRUE(writer.write(", done\nand more\nrest"));
  ASSERT_TRUE(writer.write("\n"));
  const std::vector<std::string> expected = {"no line feed yet, done\nand more\n", "rest\n"};
  EXPECT_EQ(output.writes, expected);
}

TEST(LineWriter, FailedWriteDropsTheUndeliveredText) {
  RecordingOutput output;
  LineWriter writer(output);
  ASSERT_TRUE(writer.write("held "));
  output.fail_with = ENOSPC;
  const auto written = writer.write("line\n");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().display(), "No space left on device (os error 28)");
  output.fail_with = 0;
  ASSERT_TRUE(writer.write("next\n"));
  const std::vector<std::string> expected = {"next\n"};
  EXPECT_EQ(output.writes, expected);
}

}  // namespace
}  // namespace quobble::core

namespace quobble::core {
namespace {

TEST(AbortingAllocatorDeathTest, ReportsTheSizeAndEndsTheProcess) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer writes its own warning before the report";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // More than the address space holds: a quarter of a 64-bit one, three
  // quarters of a 32-bit one (beyond PTRDIFF_MAX, which malloc refuses; in
  // a volatile, so that GCC does not refuse the constant at compile time).
  constexpr bool wide = sizeof(std::size_t) == 8;
  const volatile std::size_t impossible = wide ? static_cast<std::size_t>(std::uint64_t{1} << 62u) : std::size_t{3} << 30u;
  const std::string size_text = wide ? "4611686018427387904" : "3221225472";
  // Passed through a volatile, so that the compiler cannot drop an
  // allocation that is freed unused (clang does).
  platform::AbortingAllocator<char> allocator;
  char* volatile kept = nullptr;
  // Under emulation the emulator tells of the abort on a line of its own.
  const std::string after = testing_support::running_emulated() ? "(qemu: [^\n]*\n)?$" : "$";
  EXPECT_DEATH((kept = allocator.allocate(impossible), allocator.deallocate(kept, impossible)),
               "^memory allocation of " + size_text + " bytes failed\n" + after);
}

}  // namespace
}  // namespace quobble::core
