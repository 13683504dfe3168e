// The module `quobble`: its definition, its functions, and the entry point
// that the interpreter calls on import.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "binding/error.hpp"
#include "binding/interpreter_build.hpp"
#include "binding/object_text.hpp"
#include "core/failure.hpp"
#include "module/functions.hpp"
#include "module/module.hpp"
#if defined(_WIN32)
#include "platform/python_function.hpp"
#endif
#if defined(PYPY_VERSION)
#include "module/reimport_guard.hpp"
#else
#include "binding/subinterpreter.hpp"
#endif

namespace quobble::module {
namespace {

using binding::Owned;
using binding::PendingError;
using binding::Result;
using platform::Text;

template <class Entry>
PyCFunction as_cfunction(Entry entry) noexcept {
  // The interpreter calls the entry with the signature that its flags name.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

// One record per function, registered in this order, which is also the
// order of __all__. Function objects point at their record for as long as
// they live, and nothing tells us when that ends, so the records live as
// long as the process. They are filled when the library is loaded and never
// written again, so threads that read them need no lock. (Not const only
// because PyCFunction_NewEx takes a mutable pointer.)
std::array<PyMethodDef, 2> functions = {{
    {"sum_as_string", as_cfunction(&sum_as_string_entry), METH_VARARGS | METH_KEYWORDS,
     "sum_as_string(a, b)\n--\n\nFormats the sum of two numbers as string."},
    {"guess_the_number", as_cfunction(&guess_the_number_entry), METH_NOARGS, "guess_the_number()\n--\n\n"},
}};

constexpr const char* module_name_text = "quobble";
constexpr const char* module_doc = "A Python module implemented in native code.";

#if !defined(Py_TARGET_ABI3T)
// The stable ABI's version number, which PyModule_Create2 checks; not the
// version of the full C API.
constexpr int stable_abi_version = 3;

// Writable: the interpreter fills in the header when it creates the module.
PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, module_name_text, module_doc, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};
#endif

// Interned attribute names, made when the functions are first added (at
// initialisation) and kept for the process; read without a lock afterwards.
// Two threads that make one at once intern the same str, and the second
// store is skipped.
PyObject* interned(std::atomic<PyObject*>& cache, std::string_view text) {
  if (PyObject* name = cache.load(std::memory_order_acquire); name != nullptr) [[likely]]
    return name;
  PyObject* name =
      binding::owned_or_fail(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())))
          .release();
  PyUnicode_InternInPlace(&name);
  Owned interned_name = Owned::steal(name);
  PyObject* expected = nullptr;
  if (cache.compare_exchange_strong(expected, interned_name.get(), std::memory_order_acq_rel))
    return interned_name.release();
  return expected;
}

std::atomic<PyObject*> all_attribute_cache{nullptr};
std::atomic<PyObject*> name_attribute_cache{nullptr};

// The names of the attributes __all__ and __name__, interned.
PyObject* interned_all_attribute() { return interned(all_attribute_cache, "__all__"); }

PyObject* interned_name_attribute() { return interned(name_attribute_cache, "__name__"); }

PendingError type_mismatch(PyObject* value, std::string_view expected) {
  Text type_name = "<failed to extract type name>";
  const Owned qualname =
      Owned::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__qualname__"));
  if (!qualname)
    (void)PendingError::take();
  else if (has_type_flag(qualname.get(), Py_TPFLAGS_UNICODE_SUBCLASS))
    type_name = binding::unicode_text(qualname.get());
  Text message = "'" + type_name + "' object cannot be converted to '";
  message += expected;
  message += '\'';
  return PendingError::deferred(PyExc_TypeError, std::move(message));
}

// The module's actual __name__, which is package-qualified when the library
// is imported from a package. Without `lookup` it is read as an attribute,
// held to the same rule as a function's __name__.
Result<Owned> module_name(PyObject* module, GetNameObject lookup) {
  if (lookup != nullptr) return binding::owned_or_error(lookup(module));
  Result<Owned> name = binding::owned_or_error(PyObject_GetAttr(module, interned_name_attribute()));
  if (name && !has_type_flag(name->get(), Py_TPFLAGS_UNICODE_SUBCLASS))
    return std::unexpected(type_mismatch(name->get(), "str"));
  return name;
}

Result<Owned> create_function(std::size_t index, PyObject* module, GetNameObject name_lookup) {
  Result<Owned> name = module_name(module, name_lookup);
  if (!name) return name;
  return binding::owned_or_error(PyCFunction_NewEx(&functions[index], module, name->get()));
}

Result<Owned> export_list(PyObject* module) {
  if (PyObject* found = PyObject_GetAttr(module, interned_all_attribute())) {
    Owned list = Owned::steal(found);
    if (!has_type_flag(list.get(), Py_TPFLAGS_LIST_SUBCLASS))
      return std::unexpected(type_mismatch(list.get(), "list"));
    return list;
  }
  binding::TakenError error = PendingError::take_after_failure().normalize();
  if (!PyErr_GivenExceptionMatches(error.type.get(), PyExc_AttributeError))
    return std::unexpected(PendingError::taken(std::move(error)));
  Owned list = binding::owned_or_fail(PyList_New(0));
  if (PyObject_SetAttr(module, interned_all_attribute(), list.get()) != 0)
    return std::unexpected(PendingError::take_after_failure());
  return list;
}

Result<void> add_function(PyObject* module, Owned function) {
  Result<Owned> name = binding::owned_or_error(PyObject_GetAttr(function.get(), interned_name_attribute()));
  if (!name) return std::unexpected(std::move(name).error());
  if (!has_type_flag(name->get(), Py_TPFLAGS_UNICODE_SUBCLASS))
    return std::unexpected(type_mismatch(name->get(), "str"));
  {
    Result<Owned> all = export_list(module);
    if (!all) return std::unexpected(std::move(all).error());
    if (PyList_Append(all->get(), name->get()) != 0)
      core::fail("could not append __name__ to __all__: " +
                 binding::describe_error(PendingError::take_after_failure().normalize()));
  }
  if (PyObject_SetAttr(module, name->get(), function.get()) != 0)
    return std::unexpected(PendingError::take_after_failure());
  return {};
}

// PyModule_GetNameObject. The python3.dll of CPython 3.6.0 does not export
// it (3.6.1 and later do), and a module that imports a name its DLL lacks
// cannot load at all; so the Windows module looks it up when it starts, and
// where it is missing reads __name__ instead.
GetNameObject python_name_lookup() noexcept {
#if defined(_WIN32)
  return reinterpret_cast<GetNameObject>(platform::python_function("PyModule_GetNameObject"));
#elif defined(PYPY_VERSION) && PY_VERSION_HEX < 0x030A0000
  // PyPy's C API for Python 3.9 has no PyModule_GetNameObject either.
  return nullptr;
#else
  return &PyModule_GetNameObject;
#endif
}

// The ImportError's text for an initialisation after the one that the
// process allows.
constexpr const char* reinitialisation_refusal =
    "native modules built for CPython 3.8 or older may only be initialized once per interpreter process";

// The functions on `module` and, under PyPy, the guard that refuses to make
// it again. The guard is part of the initialisation: one that fails to
// install it has failed, and gives the claim back with the rest.
Result<void> initialize_module(PyObject* module) {
  if (Result<void> added = add_functions(module, python_name_lookup()); !added) return added;
#if defined(PYPY_VERSION)
  return install_reimport_guard(module, module_name_text, reinitialisation_refusal);
#else
  return {};
#endif
}

// In CPython's own words for a module that a subinterpreter may not load.
constexpr const char* subinterpreter_refusal = "module quobble does not support loading in subinterpreters";

// Whether the one initialisation that the process allows is done or under
// way. Atomic: without a GIL two threads may make the module at once.
std::atomic<bool> initialised{false};

// The one initialisation of the module's functions on `module`, or the
// refusal of another. A failed one (an error or an internal failure) gives
// the claim back, so that a later import may try again.
Result<void> initialize_once(PyObject* module) {
  bool expected = false;
  if (!initialised.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
    return std::unexpected(PendingError::deferred(PyExc_ImportError, reinitialisation_refusal));
  struct Claim {
    bool kept = false;
    ~Claim() {
      if (!kept) initialised.store(false, std::memory_order_release);
    }
  } claim;
  Result<void> done = initialize_module(module);
  claim.kept = done.has_value();
  return done;
}

// The backtrace switch, read from the interpreter's own copy of the
// environment (os.environ) at the module's first initialisation, the same
// way in every binary. Read once: a free-threaded process may change
// os.environ from another thread at any time, without a lock that the C
// library's getenv() would know of. Set, not empty and not "0" is on.
void settle_backtrace_switch() {
  if (core::backtrace_switch_settled()) return;
  const Owned os = binding::owned_or_fail(PyImport_ImportModule("os"));
  const Owned environment = binding::owned_or_fail(PyObject_GetAttrString(os.get(), "environ"));
  const Owned value = Owned::steal(PyMapping_GetItemString(environment.get(), core::backtrace_variable));
  if (!value) {
    binding::TakenError error = PendingError::take_after_failure().normalize();
    if (!PyErr_GivenExceptionMatches(error.type.get(), PyExc_KeyError))
      core::fail("could not read " + Text(core::backtrace_variable) +
                 " from os.environ: " + binding::describe_error(error));
  }
  bool on = false;
  if (value && has_type_flag(value.get(), Py_TPFLAGS_UNICODE_SUBCLASS)) {
    const Text text = binding::unicode_text(value.get());
    on = !text.empty() && text != "0";
  }
  core::settle_backtrace_switch(on);
}

#if defined(Py_TARGET_ABI3T)
// The exec slot: the module object is made by the interpreter from the
// slots below; this adds the functions, once per process. A subinterpreter
// is refused before anything is made or counted, as by PyInit_quobble: the
// interpreter refuses it itself only where the subinterpreter checks its
// extensions (an isolated one), and lets a legacy one through to here.
int execute_module(PyObject* module) noexcept {
  const Owned done = Owned::steal(binding::call_boundary([module]() -> Result<Owned> {
    if (binding::runs_in_subinterpreter().value_or(false))
      return std::unexpected(PendingError::deferred(PyExc_ImportError, subinterpreter_refusal));
    settle_backtrace_switch();
    if (Result<void> initialized = initialize_once(module); !initialized)
      return std::unexpected(std::move(initialized).error());
    return Owned::borrow(Py_None);
  }));
  return done ? 0 : -1;
}

PyABIInfo_VAR(abi_info);

// A slot as the headers' PySlot_DATA and PySlot_FUNC make it; those macros
// leave members out, which our warnings do not let pass.
PySlot data_slot(std::uint16_t id, const void* value) noexcept {
  PySlot slot{};
  slot.sl_id = id;
  slot.sl_flags = PySlot_INTPTR;
  slot.sl_ptr = const_cast<void*>(value);
  return slot;
}

PySlot function_slot(std::uint16_t id, int (*function)(PyObject*) noexcept) noexcept {
  PySlot slot{};
  slot.sl_id = id;
  slot.sl_func = reinterpret_cast<_Py_funcptr_t>(function);
  return slot;
}

// The module as the interpreter makes it. Py_mod_abi is required of every
// module made from slots: it names the ABI the binary was built for
// (abi3t, CPython 3.15), which the interpreter checks before it runs
// anything here. Subinterpreters are refused by the interpreter itself, in
// its own words, before the exec slot runs: the module's state (the
// interned names, the InternalFailure class) is made of the main
// interpreter's objects. Filled when the library is loaded.
PySlot module_slots[] = {
    data_slot(Py_mod_abi, &abi_info),
    data_slot(Py_mod_name, module_name_text),
    data_slot(Py_mod_doc, module_doc),
    function_slot(Py_mod_exec, &execute_module),
    data_slot(Py_mod_gil, Py_MOD_GIL_NOT_USED),
    data_slot(Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED),
    PySlot{},
};
#else

// The module after its first counted initialisation, for good.
PyObject* kept_module = nullptr;

// How a call of the init function stands with the once-per-process rule.
enum class Initialisation {
  counted,    // the module is made and kept; a later call is refused
  uncounted,  // the module is made for CPython to discard
  refused,    // nothing is made or counted
};

// The module's state (the record and its module, the interned names, the
// InternalFailure class) belongs to the process but is made of objects of
// the interpreter that made it, so only the main interpreter may make it.
// A subinterpreter is refused before anything is made or counted, so that
// the main interpreter can still import the module afterwards. CPython 3.12
// and later refuse single-phase modules in isolated subinterpreters
// themselves, but only after the init function has run and counted.
Initialisation judge_initialisation() {
#if defined(PYPY_VERSION)
  // PyPy has no subinterpreters.
  return Initialisation::counted;
#else
  const std::optional<bool> in_subinterpreter = binding::runs_in_subinterpreter();
  // Where the interpreter cannot say (CPython 3.6 to 3.8), every call
  // counts, as it always has.
  if (!in_subinterpreter) return Initialisation::counted;
  if (*in_subinterpreter) return Initialisation::refused;
  // CPython 3.13 and later run the init function for a subinterpreter's
  // import with the main interpreter active, on a thread state of their
  // own, and discard the module it returns: an isolated subinterpreter then
  // refuses the module, and a legacy one calls the init function again, in
  // the subinterpreter, which is refused above. That thread state runs no
  // Python code, whereas every import from Python code has the import
  // system's frames on its thread (an embedding that calls PyInit_quobble
  // itself with no Python code running gets an uncounted module too). The
  // call must not count, or the main interpreter's own import would be
  // refused afterwards; nor may it fail: CPython 3.13.0 aborts the process
  // when an isolated subinterpreter is handed that failure.
  if (binding::is_release_at_least(Py_GetVersion(), 3, 13) && PyEval_GetFrame() == nullptr)
    return Initialisation::uncounted;
  return Initialisation::counted;
#endif
}

Result<Owned> create_module() {
  const Initialisation initialisation = judge_initialisation();
  if (initialisation == Initialisation::refused)
    return std::unexpected(PendingError::deferred(PyExc_ImportError, subinterpreter_refusal));
  if (initialisation == Initialisation::counted && initialised.load(std::memory_order_acquire))
    return std::unexpected(PendingError::deferred(PyExc_ImportError, reinitialisation_refusal));
  settle_backtrace_switch();
  Result<Owned> module = binding::owned_or_error(PyModule_Create2(&definition, stable_abi_version));
  if (!module) return module;
  Result<void> initialized = initialisation == Initialisation::counted ? initialize_once(module->get())
                                                                        : initialize_module(module->get());
  if (!initialized) return std::unexpected(std::move(initialized).error());
  if (initialisation == Initialisation::uncounted) return module;
  // The counted module is kept for good, as single-phase modules are.
  kept_module = module->release();
  return Owned::borrow(kept_module);
}
#endif


}  // namespace

Result<void> add_functions(PyObject* module, GetNameObject name_lookup) {
  // The interned names are made here, at initialisation, before any
  // function that reads them exists.
  (void)interned_all_attribute();
  (void)interned_name_attribute();
  for (std::size_t index = 0; index < functions.size(); ++index) {
    Result<Owned> function = create_function(index, module, name_lookup);
    if (!function) return std::unexpected(std::move(function).error());
    if (Result<void> added = add_function(module, std::move(*function)); !added) return added;
  }
  return {};
}

}  // namespace quobble::module

#if defined(Py_TARGET_ABI3T)
// The entry point of the abi3t binary (CPython 3.15 and later, with or
// without the GIL): the slots that the interpreter makes the module from.
// It has no PyInit_quobble, whose PyModuleDef abi3t keeps opaque.
QUOBBLE_EXPORT PySlot* PyModExport_quobble() { return quobble::module::module_slots; }
#else
QUOBBLE_EXPORT PyObject* PyInit_quobble() {
  // Everything below reads and writes object headers as the build with the
  // GIL lays them out. Inside a free-threaded interpreter only its own
  // functions may touch an object.
  const char* version = Py_GetVersion();
  if (quobble::binding::is_free_threaded_version(version)) [[unlikely]] {
    PyErr_SetString(PyExc_ImportError, quobble::binding::free_threaded_refusal_for(version));
    return nullptr;
  }
  return quobble::binding::call_boundary(quobble::module::create_module);
}
#endif
