// Loaded with LD_PRELOAD into an interpreter that links libpython as a
// shared library: Py_GetVersion() answers as a free-threaded CPython does,
// for the module and for the interpreter's own sys.version alike.
extern "C" __attribute__((visibility("default"))) const char* Py_GetVersion() {
  return "3.13.0 experimental free-threading build (main, Oct  8 2024, 08:51:28) [GCC 12.2.0]";
}
