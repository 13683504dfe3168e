#include <backtrace.h>
#include <cxxabi.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/system_call.hpp"
#include "platform/process.hpp"

namespace quobble::platform {
namespace {

void write_text(const char* text) noexcept {
  write_standard_error(std::string_view(text, std::strlen(text)));
}

void ignore_error(void*, const char*, int) {}

struct FrameCursor {
  backtrace_state* state;
  unsigned index = 0;
};

void write_function_name(const char* name) {
  if (name == nullptr) {
    write_text("<unknown>");
    return;
  }
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  write_text(status == 0 && demangled != nullptr ? demangled : name);
  std::free(demangled);
}

void write_frame_number(unsigned index) {
  char number[16];
  std::snprintf(number, sizeof number, "%4u: ", index);
  write_text(number);
}

void on_symbol(void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
  auto* cursor = static_cast<FrameCursor*>(data);
  write_frame_number(cursor->index);
  write_function_name(symbol);
  write_text("\n");
}

int on_frame(void* data, uintptr_t pc, const char* file, int line, const char* function) {
  auto* cursor = static_cast<FrameCursor*>(data);
  if (function == nullptr) {
    // No debug information for this frame: fall back to the symbol table.
    backtrace_syminfo(cursor->state, pc, on_symbol, ignore_error, data);
  } else {
    write_frame_number(cursor->index);
    write_function_name(function);
    write_text("\n");
    if (file != nullptr) {
      char where[32];
      std::snprintf(where, sizeof where, ":%d\n", line);
      write_text("             at ");
      write_text(file);
      write_text(where);
    }
  }
  ++cursor->index;
  return 0;
}

}  // namespace

void write_standard_error(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written =
        posix::retry_interrupted([&] { return ::write(STDERR_FILENO, text.data(), text.size()); });
    if (written < 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool environment_switch(const char* name) noexcept {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

ProcessId current_process_id() noexcept { return static_cast<ProcessId>(::getpid()); }

void write_backtrace() noexcept {
  // The state is made once and kept: the library never frees it.
  static backtrace_state* state = backtrace_create_state(nullptr, 1, ignore_error, nullptr);
  write_text("stack backtrace:\n");
  if (state == nullptr) return;
  FrameCursor cursor{state};
  backtrace_full(state, 1, on_frame, ignore_error, &cursor);
}

}  // namespace quobble::platform
