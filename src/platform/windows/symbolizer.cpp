#include "platform/windows/symbolizer.hpp"

// dbghelp.h needs the declarations of windows.h first.
#include <dbghelp.h>

#include <cstring>
#include <optional>

#include "platform/windows/utf16.hpp"

namespace quobble::platform::windows {
namespace {

// The module that holds `address`: its file name, in UTF-8 into `name`
// (NUL-terminated), and the address's offset in it.
std::optional<std::uintptr_t> find_module(std::uintptr_t address, std::span<char> name) noexcept {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(address), &module))
    return std::nullopt;
  std::array<wchar_t, MAX_PATH> path;
  const DWORD length = ::GetModuleFileNameW(module, path.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  std::size_t start = length;
  while (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/') --start;
  const auto size = utf16_to_utf8(std::span<const wchar_t>(path.data() + start, length - start),
                                  name.first(name.size() - 1));
  if (!size) return std::nullopt;
  name[*size] = '\0';
  return address - reinterpret_cast<std::uintptr_t>(module);
}

class DbgHelp {
 public:
  DbgHelp() noexcept {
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

  // The name of the function that holds `address`, into `name`; false when
  // the symbols do not say.
  bool find_name(std::uintptr_t address, std::span<char> name) noexcept {
    if (from_address_ == nullptr) return false;
    struct {
      SYMBOL_INFO info;
      char rest[1024];
    } symbol{};
    symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol.info.MaxNameLen = sizeof symbol.rest;
    DWORD64 displacement = 0;
    if (!from_address_(::GetCurrentProcess(), address, &displacement, &symbol.info)) return false;
    // A name from the export table is only that of the nearest exported
    // function before the address, seldom the one that holds it.
    constexpr ULONG from_export_table = 0x200;  // SYMFLAG_EXPORT
    if ((symbol.info.Flags & from_export_table) != 0) return false;
    const std::size_t length = strnlen(symbol.info.Name, sizeof symbol.rest);
    if (length >= name.size()) return false;
    std::memcpy(name.data(), symbol.info.Name, length);
    name[length] = '\0';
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

DbgHelp& dbghelp() noexcept {
  static DbgHelp loaded;
  return loaded;
}

}  // namespace

Symbolizer::Symbolizer() noexcept { ::AcquireSRWLockExclusive(&dbghelp().lock); }

Symbolizer::~Symbolizer() { ::ReleaseSRWLockExclusive(&dbghelp().lock); }

FrameSymbol Symbolizer::name(std::uintptr_t address) noexcept {
  FrameSymbol symbol;
  if (dbghelp().find_name(address, function_)) symbol.function = function_.data();
  if (const auto offset = find_module(address, module_)) {
    symbol.object = module_.data();
    symbol.offset = *offset;
  }
  return symbol;
}

}  // namespace quobble::platform::windows
