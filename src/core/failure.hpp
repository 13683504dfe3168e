// Internal failures: unrecoverable failures of native code.
//
// An internal failure is raised where it happens, writes its report to the
// process's standard error at once, and travels as a C++ exception to the
// nearest call boundary, which turns it into the Python exception
// `InternalFailure`. Nothing here touches the Python API, so the game logic
// and its tests can raise failures without an interpreter.
#pragma once

#include <source_location>
#include <string_view>

#include "platform/memory.hpp"

namespace quobble::core {

using platform::Text;

class InternalFailure {
 public:
  InternalFailure(Text message, std::source_location location)
      : message_(std::move(message)), location_(location) {}

  const Text& message() const noexcept { return message_; }
  const std::source_location& location() const noexcept { return location_; }

 private:
  Text message_;
  std::source_location location_;
};

// Writes the failure report, then throws InternalFailure.
[[noreturn]] void fail(Text message, std::source_location location = std::source_location::current());

// Throws InternalFailure without a report: for a failure that was already
// reported elsewhere (one that came back from Python code).
[[noreturn]] void resume_failure(Text message,
                                 std::source_location location = std::source_location::current());

// The environment variable that switches stack backtraces on in reports.
inline constexpr char backtrace_variable[] = "QUOBBLE_BACKTRACE";

// Settles, for the rest of the process, whether reports carry a backtrace;
// until then each report reads backtrace_variable from the environment (the
// unit tests and the fuzzers, which have no interpreter, rely on that). The
// module settles it once, at its first initialisation, from the
// interpreter's own copy of the environment: the C library's getenv() races
// with another thread's os.environ change. The first call settles it; later
// ones change nothing.
void settle_backtrace_switch(bool on) noexcept;

// Whether settle_backtrace_switch has been called.
bool backtrace_switch_settled() noexcept;

// The report's text without the backtrace. `with_note` adds the line that
// tells how to switch backtraces on.
Text format_failure_report(std::string_view message, const std::source_location& location, bool with_note);

// Writes a line to standard error and aborts the process. For failures that
// cannot be handed to Python.
[[noreturn]] void fatal_error(std::string_view what) noexcept;

}  // namespace quobble::core
