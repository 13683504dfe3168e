// The interpreter's stable-ABI DLL, python3.dll, as the process has loaded it.
#pragma once

namespace quobble::platform::windows {

// GetProcAddress's generic function pointer; the caller casts it to the
// function's own type.
using ExportedFunction = void (*)();

// The function that the python3.dll loaded in the process exports as
// `name`; nullptr where no python3.dll is loaded or it does not export the
// name (the python3.dll of CPython 3.6.0 lacks some of the 3.6 stable ABI).
ExportedFunction python3_dll_function(const char* name) noexcept;

}  // namespace quobble::platform::windows
