// Loaded with LD_PRELOAD where the interpreter's C API is a shared library
// of its own: the first attempt to make a function object from the method
// record named by QUOBBLE_FAIL_FUNCTION fails with MemoryError, as an
// allocation that fails part-way through an initialisation would. Every
// other call, that one's later calls included, is the interpreter's own.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The leading member of the interpreter's PyMethodDef, all that is read here.
struct MethodRecord {
  const char* name;
};

std::atomic<bool> failed{false};

// Whether this call is the one to fail; the error is then set, in the
// interpreter's name for PyErr_NoMemory (`no_memory`).
bool fail_this_call(const MethodRecord* record, const char* no_memory) {
  const char* wanted = std::getenv("QUOBBLE_FAIL_FUNCTION");
  if (wanted == nullptr || record == nullptr || record->name == nullptr ||
      std::strcmp(record->name, wanted) != 0)
    return false;
  if (failed.exchange(true)) return false;
  using NoMemory = void* (*)();
  reinterpret_cast<NoMemory>(dlsym(RTLD_DEFAULT, no_memory))();
  return true;
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// CPython's, which the limited API calls by this name.
extern "C" __attribute__((visibility("default"))) void* PyCFunction_NewEx(const MethodRecord* record,
                                                                          void* self, void* module) {
  using Real = void* (*)(const MethodRecord*, void*, void*);
  static const auto real = next<Real>("PyCFunction_NewEx");
  if (fail_this_call(record, "PyErr_NoMemory")) return nullptr;
  return real(record, self, module);
}

// PyPy's, to which its headers turn PyCFunction_NewEx.
extern "C" __attribute__((visibility("default"))) void* PyPyCMethod_New(const MethodRecord* record,
                                                                        void* self, void* module,
                                                                        void* defining_class) {
  using Real = void* (*)(const MethodRecord*, void*, void*, void*);
  static const auto real = next<Real>("PyPyCMethod_New");
  if (fail_this_call(record, "PyPyErr_NoMemory")) return nullptr;
  return real(record, self, module, defining_class);
}
