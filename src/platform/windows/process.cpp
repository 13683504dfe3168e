#include <windows.h>
// dbghelp.h needs the declarations of windows.h first.
#include <dbghelp.h>

#include <cxxabi.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/integer_text.hpp"
#include "platform/process.hpp"
#include "platform/windows/console_api.hpp"
#include "platform/windows/utf16.hpp"

namespace quobble::platform {
namespace {

void write_number(std::uint64_t value, int base) noexcept {
  write_standard_error(IntegerText(value, base).view());
}

void write_frame_number(unsigned index) noexcept {
  const IntegerText number(index);
  const std::size_t length = number.view().size();
  write_standard_error(std::string_view("    ", length < 4 ? 4 - length : 0));
  write_standard_error(number.view());
  write_standard_error(": ");
}

// The file name of the module that holds `address`, and the address's
// offset in it.
struct ModulePlace {
  std::array<char, 3 * MAX_PATH> name;
  std::size_t name_size = 0;
  std::uintptr_t offset = 0;
};

bool find_module(const void* address, ModulePlace& place) noexcept {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module))
    return false;
  std::array<wchar_t, MAX_PATH> path;
  const DWORD length = ::GetModuleFileNameW(module, path.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::size_t start = length;
  while (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/') --start;
  const auto size =
      windows::utf16_to_utf8(std::span<const wchar_t>(path.data() + start, length - start), place.name);
  if (!size) return false;
  place.name_size = *size;
  place.offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
  return true;
}

// DbgHelp, loaded from the system folder on the first backtrace. Its
// functions are not thread-safe; `lock` guards them.
class Symbols {
 public:
  Symbols() noexcept {
    const HMODULE library = ::LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) return;
    const auto set_options = function<decltype(&::SymSetOptions)>(library, "SymSetOptions");
    const auto initialize = function<decltype(&::SymInitialize)>(library, "SymInitialize");
    from_address_ = function<decltype(&::SymFromAddr)>(library, "SymFromAddr");
    if (set_options == nullptr || initialize == nullptr || from_address_ == nullptr) {
      from_address_ = nullptr;
      return;
    }
    set_options(SYMOPT_DEFERRED_LOADS | SYMOPT_UNDNAME);
    if (!initialize(::GetCurrentProcess(), nullptr, TRUE)) from_address_ = nullptr;
  }

  // Writes the name of the function that holds `address`; false when the
  // symbols do not say.
  bool write_name(const void* address) noexcept {
    if (from_address_ == nullptr) return false;
    struct {
      SYMBOL_INFO info;
      char rest[1024];
    } symbol{};
    symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol.info.MaxNameLen = sizeof symbol.rest;
    DWORD64 displacement = 0;
    if (!from_address_(::GetCurrentProcess(), reinterpret_cast<DWORD64>(address), &displacement,
                       &symbol.info))
      return false;
    // A name from the export table is only that of the nearest exported
    // function before the address, seldom the one that holds it.
    constexpr ULONG from_export_table = 0x200;  // SYMFLAG_EXPORT
    if ((symbol.info.Flags & from_export_table) != 0) return false;
    const char* name = symbol.info.Name;
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const char* shown = status == 0 && demangled != nullptr ? demangled : name;
    write_standard_error(std::string_view(shown, std::strlen(shown)));
    std::free(demangled);
    return true;
  }

  SRWLOCK lock = SRWLOCK_INIT;

 private:
  template <class Function>
  static Function function(HMODULE library, const char* name) noexcept {
    // GetProcAddress hands out a generic function pointer.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
  }

  decltype(&::SymFromAddr) from_address_ = nullptr;
};

}  // namespace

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

bool environment_switch(const char* name) noexcept {
  // The process's environment block, which os.environ changes too; the C
  // runtime's copy would not see those changes.
  char value[2];
  const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
  if (length == 0) return false;  // not set, or empty
  return length >= sizeof value || value[0] != '0';
}

ProcessId current_process_id() noexcept { return ::GetCurrentProcessId(); }

void write_backtrace() noexcept {
  static Symbols symbols;
  std::array<void*, 62> frames;
  // Leaves out this function's own frame.
  const USHORT count = ::RtlCaptureStackBackTrace(1, frames.size(), frames.data(), nullptr);
  write_standard_error("stack backtrace:\n");
  ::AcquireSRWLockExclusive(&symbols.lock);
  for (USHORT index = 0; index < count; ++index) {
    // A return address: the call that it returns from is the byte before.
    const void* call = static_cast<const char*>(frames[index]) - 1;
    write_frame_number(index);
    ModulePlace place;
    const bool placed = find_module(call, place);
    if (symbols.write_name(call)) {
      write_standard_error("\n             at ");
    } else if (!placed) {
      write_standard_error("<unknown>\n");
      continue;
    }
    if (placed) {
      write_standard_error(std::string_view(place.name.data(), place.name_size));
      write_standard_error("+0x");
      write_number(place.offset, 16);
    }
    write_standard_error("\n");
  }
  ::ReleaseSRWLockExclusive(&symbols.lock);
}

}  // namespace quobble::platform
