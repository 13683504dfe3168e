#include "core/failure.hpp"

#include <atomic>
#include <cstdlib>

#include "platform/backtrace.hpp"
#include "platform/process.hpp"
#include "platform/standard_error.hpp"

namespace quobble::core {
namespace {

// Set by the first report written without a backtrace; only that one ends
// with the note on how to get backtraces.
std::atomic<bool> note_written{false};

// What settle_backtrace_switch set: unsettled, off or on.
enum class BacktraceSwitch { unsettled, off, on };
std::atomic<BacktraceSwitch> settled_switch{BacktraceSwitch::unsettled};

bool backtrace_switched_on() noexcept {
  switch (settled_switch.load(std::memory_order_acquire)) {
    case BacktraceSwitch::off:
      return false;
    case BacktraceSwitch::on:
      return true;
    case BacktraceSwitch::unsettled:
      break;
  }
  return platform::environment_flag(backtrace_variable);
}

}  // namespace

Text format_failure_report(std::string_view message, const std::source_location& location, bool with_note) {
  // Threads that call into the module are never started by the module, so
  // none of them has a name of ours.
  Text report = "thread '<unnamed>' failed at ";
  report += location.file_name();
  report += ':';
  platform::append_decimal(report, static_cast<unsigned>(location.line()));
  report += ':';
  platform::append_decimal(report, static_cast<unsigned>(location.column()));
  report += ":\n";
  report += message;
  report += '\n';
  if (with_note) {
    report += "note: run with `";
    report += backtrace_variable;
    report += "=1` environment variable to display a backtrace\n";
  }
  return report;
}

void settle_backtrace_switch(bool on) noexcept {
  // Two first initialisations at once (threads without a GIL) may both
  // read the environment; the first to store it wins.
  BacktraceSwitch unsettled = BacktraceSwitch::unsettled;
  settled_switch.compare_exchange_strong(unsettled, on ? BacktraceSwitch::on : BacktraceSwitch::off,
                                         std::memory_order_acq_rel);
}

bool backtrace_switch_settled() noexcept {
  return settled_switch.load(std::memory_order_acquire) != BacktraceSwitch::unsettled;
}

void fail(Text message, std::source_location location) {
  const bool backtrace = backtrace_switched_on();
  const bool with_note = !backtrace && !note_written.exchange(true);
  platform::write_standard_error(format_failure_report(message, location, with_note));
  if (backtrace) platform::write_backtrace();
  throw InternalFailure(std::move(message), location);
}

void resume_failure(Text message, std::source_location location) {
  throw InternalFailure(std::move(message), location);
}

void fatal_error(std::string_view what) noexcept {
  // No allocation here: this also runs when memory is gone.
  platform::write_standard_error("quobble: fatal error: ");
  platform::write_standard_error(what);
  platform::write_standard_error(", aborting\n");
  std::abort();
}

}  // namespace quobble::core
