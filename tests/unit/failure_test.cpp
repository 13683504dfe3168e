#include "core/failure.hpp"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include <gtest/gtest.h>

#include "emulation.hpp"

namespace quobble::core {
namespace {

TEST(FailureReport, Layout) {
  const auto here = std::source_location::current();
  const std::string expected_place =
      std::string(here.file_name()) + ":" + std::to_string(here.line()) + ":" + std::to_string(here.column());
  EXPECT_EQ(std::string_view(format_failure_report("it broke", here, false)),
            "thread '<unnamed>' failed at " + expected_place + ":\nit broke\n");
  EXPECT_EQ(
      std::string_view(format_failure_report("it broke", here, true)),
      "thread '<unnamed>' failed at " + expected_place +
          ":\nit broke\nnote: run with `QUOBBLE_BACKTRACE=1` environment variable to display a backtrace\n");
}

// Each report's first and second lines, and the note after the first report
// of the process only. Runs in a child process of its own, so that no other
// test has written a report before.
void fail_and_catch(const char* message) {
  try {
    fail(message);
  } catch (const InternalFailure& failure) {
    if (failure.message() != message) std::exit(2);
  }
}

// Kept out of line: the backtrace must show its frame.
[[gnu::noinline]] void fail_twice_and_exit() {
  fail_and_catch("first");
  fail_and_catch("second");
  std::exit(0);
}

// Backtraces on for the first report, off for the next two.
void fail_with_and_without_backtrace_and_exit() {
  setenv("QUOBBLE_BACKTRACE", "1", 1);
  fail_and_catch("first");
  unsetenv("QUOBBLE_BACKTRACE");
  fail_and_catch("second");
  fail_and_catch("third");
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

TEST(FailureReportDeathTest, NoteComesWithTheFirstReportWithoutBacktrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  unsetenv("QUOBBLE_BACKTRACE");
  EXPECT_EXIT(fail_with_and_without_backtrace_and_exit(), testing::ExitedWithCode(0),
              "^thread '<unnamed>' failed at [^\n]*\nfirst\nstack backtrace:\n"
              "( [^\n]*\n)*thread '<unnamed>' failed at [^\n]*\nsecond\n"
              "note: run with `QUOBBLE_BACKTRACE=1` environment variable to display a backtrace\n"
              "thread '<unnamed>' failed at [^\n]*\nthird\n$");
}

// From now on a write() to standard error in this process writes nothing
// and returns 0, as if the file took no more. Exits with 3 when the kernel
// refuses the filter.
void make_standard_error_take_nothing() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDERR_FILENO, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0u),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::exit(3);
  }
}

// Exits with 0 once the reports are written, with or without a backtrace;
// a writer that kept trying would run into the alarm.
void fail_into_a_standard_error_that_takes_nothing_and_exit(const char* backtrace) {
  make_standard_error_take_nothing();
  if (::write(STDERR_FILENO, "x", 1) != 0) std::exit(4);
  setenv("QUOBBLE_BACKTRACE", backtrace, 1);
  alarm(10);
  fail_and_catch("lost");
  std::exit(0);
}

TEST(FailureReportDeathTest, EndsWhenStandardErrorTakesNothing) {
  if (testing_support::running_emulated()) GTEST_SKIP() << "the emulator refuses seccomp filters";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* backtrace : {"0", "1"}) {
    SCOPED_TRACE(backtrace);
    EXPECT_EXIT(fail_into_a_standard_error_that_takes_nothing_and_exit(backtrace), testing::ExitedWithCode(0),
                "");
  }
  unsetenv("QUOBBLE_BACKTRACE");
}

}  // namespace
}  // namespace quobble::core
