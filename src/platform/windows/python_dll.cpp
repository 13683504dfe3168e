#include "platform/windows/python_dll.hpp"

#include <windows.h>

namespace quobble::platform::windows {

ExportedFunction python3_dll_function(const char* name) noexcept {
  // The module imports from python3.dll, so the loader has mapped it before
  // any of the module's code runs, and keeps it for as long as the module;
  // no reference of our own is needed.
  const HMODULE library = ::GetModuleHandleW(L"python3.dll");
  if (library == nullptr) return nullptr;
  // python3.dll forwards its exports to the versioned DLL (python36.dll,
  // ...); GetProcAddress follows the forwarder.
  return reinterpret_cast<ExportedFunction>(::GetProcAddress(library, name));
}

}  // namespace quobble::platform::windows
