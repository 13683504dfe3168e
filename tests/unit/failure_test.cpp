#include "binding/failure.hpp"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/random.hpp"

namespace quobble::binding {
namespace {

TEST(FailureReport, Layout) {
  const auto here = std::source_location::current();
  const std::string expected_place =
      std::string(here.file_name()) + ":" + std::to_string(here.line()) + ":" + std::to_string(here.column());
  EXPECT_EQ(format_failure_report("it broke", here, false),
            "thread '<unnamed>' failed at " + expected_place + ":\nit broke\n");
  EXPECT_EQ(
      format_failure_report("it broke", here, true),
      "thread '<unnamed>' failed at " + expected_place +
          ":\nit broke\nnote: run with `QUOBBLE_BACKTRACE=1` environment variable to display a backtrace\n");
}

// Each report's first and second lines, and the note after the first report
// of the process only. Runs in a child process of its own, so that no other
// test has written a report before.
void fail_twice_and_exit() {
  for (const char* message : {"first", "second"}) {
    try {
      fail(message);
    } catch (const InternalFailure& failure) {
      if (failure.message() != message) std::exit(2);
    }
  }
  std::exit(0);
}

TEST(FailureReportDeathTest, NoteComesWithTheFirstReportOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  unsetenv("QUOBBLE_BACKTRACE");
  EXPECT_EXIT(fail_twice_and_exit(), testing::ExitedWithCode(0),
              "^thread '<unnamed>' failed at [^\n]*failure_test.cpp:[0-9]+:[0-9]+:\nfirst\n"
              "note: run with `QUOBBLE_BACKTRACE=1` environment variable to display a backtrace\n"
              "thread '<unnamed>' failed at [^\n]*:\nsecond\n$");
}

TEST(FailureReportDeathTest, BacktraceReplacesTheNote) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("QUOBBLE_BACKTRACE", "1", 1);
  EXPECT_EXIT(fail_twice_and_exit(), testing::ExitedWithCode(0),
              "^thread '<unnamed>' failed at [^\n]*\nfirst\nstack backtrace:\n"
              "( [^\n]*\n)* +[0-9]+: [^\n]*fail_twice_and_exit\n"
              "( [^\n]*\n)*thread '<unnamed>' failed at [^\n]*\nsecond\nstack backtrace:\n");
  unsetenv("QUOBBLE_BACKTRACE");
}

TEST(Pcg32, KnownAnswer) {
  // The reference sequence for seed 42 on stream 54.
  platform::Pcg32 generator(42, 54);
  const std::uint32_t expected[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330, 0x83d2f293, 0xbfa4784b, 0xcbed606e};
  for (const std::uint32_t value : expected) EXPECT_EQ(generator.next_u32(), value);
}

TEST(ThreadGenerator, IsOnePerThreadAndKeepsItsState) {
  platform::RandomSource& first = platform::thread_generator();
  EXPECT_EQ(&first, &platform::thread_generator());
  platform::RandomSource* other = nullptr;
  std::thread([&] { other = &platform::thread_generator(); }).join();
  EXPECT_NE(other, &first);
}

}  // namespace
}  // namespace quobble::binding
