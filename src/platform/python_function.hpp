// The interpreter's functions that the module finds by name when it runs,
// rather than imports when it loads: those that some interpreter the module
// loads into lacks, so that importing them would keep it from loading there.
#pragma once

namespace quobble::platform {

// The generic function pointer of dlsym and GetProcAddress; the caller
// casts it to the function's own type.
using ExportedFunction = void (*)();

// The function that the interpreter in this process exports as `name`;
// nullptr where it has no such function or where it cannot be found.
// - POSIX: the first definition in the process's global scope (the
//   executable, and the libraries loaded with it or with RTLD_GLOBAL),
//   where the module's own references to the interpreter are bound too.
//   An interpreter whose library an embedding loaded with RTLD_LOCAL is
//   not found there.
// - Windows: the export of the python3.dll loaded in the process, the
//   stable-ABI DLL. That of an older CPython lacks names that a newer one
//   exports, and that of CPython 3.6.0 lacks some of the 3.6 stable ABI.
ExportedFunction python_function(const char* name) noexcept;

}  // namespace quobble::platform
