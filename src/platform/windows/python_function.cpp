#include "platform/python_function.hpp"

#include <windows.h>

namespace quobble::platform {

ExportedFunction python_function(const char* name) noexcept {
  // The module imports from python3.dll, so the loader has mapped it before
  // any of the module's code runs, and keeps it for as long as the module;
  // no reference of our own is needed.
  const HMODULE library = ::GetModuleHandleW(L"python3.dll");
  if (library == nullptr) return nullptr;
  // python3.dll forwards its exports to the versioned DLL (python36.dll,
  // ...); GetProcAddress follows the forwarder. The versioned DLL itself is
  // not asked: only python3.dll's exports are the stable ABI.
  return reinterpret_cast<ExportedFunction>(::GetProcAddress(library, name));
}

}  // namespace quobble::platform
