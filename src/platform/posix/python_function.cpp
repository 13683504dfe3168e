#include "platform/python_function.hpp"

#include <dlfcn.h>

namespace quobble::platform {

ExportedFunction python_function(const char* name) noexcept {
  // POSIX has dlsym return functions as object pointers and promises that
  // the conversion back to a function pointer works.
  return reinterpret_cast<ExportedFunction>(::dlsym(RTLD_DEFAULT, name));
}

}  // namespace quobble::platform
