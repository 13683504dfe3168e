#include "platform/backtrace.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/symbolizer.hpp"

namespace quobble::platform {
namespace {

// What `write` writes to the process's standard error, split into lines.
template <typename Write>
std::vector<std::string> standard_error_lines(Write write) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    ADD_FAILURE() << "tmpfile: " << std::strerror(errno);
    return {};
  }
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(::fileno(file), 2);
  write();
  ::dup2(saved, 2);
  ::close(saved);
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Writes the backtrace `depth` frames of its own below the caller.
[[gnu::noinline]] void write_backtrace_below(int depth) {
  if (depth > 0) {
    write_backtrace_below(depth - 1);
  } else {
    write_backtrace();
  }
  // Not a tail call, so that every level keeps its frame.
  asm volatile("");
}

TEST(Backtrace, OneLinePerFrameNumberedInFourColumns) {
  // Deep enough for frame numbers of three digits.
  const std::vector<std::string> lines = standard_error_lines([] { write_backtrace_below(120); });
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "stack backtrace:");
  ASSERT_GT(lines.size(), 121u);
  std::size_t named_here = 0;
  for (std::size_t index = 1; index < lines.size(); ++index) {
    char number[32];
    std::snprintf(number, sizeof number, "%4zu: ", index - 1);
    const std::string& line = lines[index];
    // A named frame has no line of its own for its place: Linux's
    // symbolizer gives no offset in the object.
    ASSERT_EQ(line.substr(0, std::strlen(number)), number) << "line " << index << ": " << line;
    if (line.find("::write_backtrace_below") != std::string::npos) ++named_here;
  }
  EXPECT_EQ(named_here, 121u);
}

struct BacktraceWritten {};

std::uintptr_t noreturn_return_address = 0;

[[noreturn, gnu::noinline]] void write_backtrace_and_throw() {
  noreturn_return_address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  write_backtrace();
  throw BacktraceWritten{};
}

// Its last instruction is the call: nothing follows a call of a function
// that does not return.
[[gnu::noinline]] void call_a_function_that_does_not_return() { write_backtrace_and_throw(); }

TEST(Backtrace, FrameWhoseReturnAddressIsPastItsFunctionsEnd) {
#if defined(__powerpc64__)
  GTEST_SKIP() << "on 64-bit POWER every function's code ends in its traceback table, after the last call";
#endif
  const std::vector<std::string> lines = standard_error_lines([] {
    try {
      call_a_function_that_does_not_return();
    } catch (const BacktraceWritten&) {
    }
  });
  // The return address into the caller is the first byte after its code.
  Symbolizer symbols;
  const char* before = symbols.name(noreturn_return_address - 1).function;
  const char* at = symbols.name(noreturn_return_address).function;
  ASSERT_NE(before, nullptr);
  ASSERT_NE(std::strstr(before, "call_a_function_that_does_not_return"), nullptr) << before;
  ASSERT_TRUE(at == nullptr || std::strstr(at, "call_a_function_that_does_not_return") == nullptr)
      << "the call is not the caller's last instruction";
  std::size_t callee = 0;
  while (callee < lines.size() && !lines[callee].ends_with("::write_backtrace_and_throw")) ++callee;
  ASSERT_LT(callee + 1, lines.size()) << testing::PrintToString(lines);
  EXPECT_TRUE(lines[callee + 1].ends_with(": quobble::platform::(anonymous namespace)::"
                                          "call_a_function_that_does_not_return"))
      << lines[callee + 1];
}

}  // namespace
}  // namespace quobble::platform
