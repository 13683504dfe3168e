// Loaded with LD_PRELOAD into an interpreter that links libpython as a
// shared library: Py_GetVersion() answers as a free-threaded CPython does,
// for the module and for the interpreter's own sys.version alike. The
// release is 3.13.0, or the text of QUOBBLE_FAKE_PYTHON_VERSION where set.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) const char* Py_GetVersion() {
  if (const char* version = std::getenv("QUOBBLE_FAKE_PYTHON_VERSION")) return version;
  return "3.13.0 experimental free-threading build (main, Oct  8 2024, 08:51:28) [GCC 12.2.0]";
}
