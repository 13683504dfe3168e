#include <windows.h>

#include "platform/process.hpp"
#include "platform/standard_error.hpp"
#include "platform/windows/console_api.hpp"

namespace quobble::platform {

void write_standard_error(std::string_view text) noexcept {
  windows::ConsoleApi& api = windows::system_console_api();
  const HANDLE handle = api.get_std_handle(STD_ERROR_HANDLE);
  if (windows::is_missing(handle)) return;
  DWORD mode = 0;
  // Errors are ignored: there is nowhere left to report them.
  if (api.get_console_mode(handle, &mode))
    (void)windows::write_console_text(api, handle, text, nullptr);
  else
    (void)windows::write_file_bytes(api, handle, text);
}

bool environment_flag(const char* name) noexcept {
  // The process's environment block, which os.environ changes too; the C
  // runtime's copy would not see those changes.
  char value[2];
  const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
  if (length == 0) return false;  // not set, or empty
  return length >= sizeof value || value[0] != '0';
}

// Windows makes no process by copying another: the id tells them apart.
ProcessIdentity current_process() noexcept { return {::GetCurrentProcessId(), 0}; }

}  // namespace quobble::platform
