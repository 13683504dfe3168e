#include "module/reimport_guard.hpp"

#include <optional>
#include <string_view>

#include "binding/object_text.hpp"

namespace quobble::module {
namespace {

using binding::Owned;
using binding::PendingError;
using binding::Result;
using platform::Text;

const char* module_name = nullptr;
const char* refusal_text = nullptr;

// The attribute, or nothing where `object` has none.
Result<std::optional<Owned>> optional_attribute(PyObject* object, const char* name) {
  if (PyObject* found = PyObject_GetAttrString(object, name)) return Owned::steal(found);
  binding::TakenError error = PendingError::take_after_failure().normalize();
  if (!PyErr_GivenExceptionMatches(error.type.get(), PyExc_AttributeError))
    return std::unexpected(PendingError::taken(std::move(error)));
  return std::nullopt;
}

// Whether making a module called `name` calls this library's entry point:
// both interpreters look up PyInit_ followed by the last part of the dotted
// name.
bool names_entry_point(PyObject* name) {
  if (!has_type_flag(name, Py_TPFLAGS_UNICODE_SUBCLASS)) return false;
  const Text text = binding::unicode_text(name);
  const std::string_view own = module_name;
  const std::string_view whole = text;
  const std::string_view last = whole.substr(whole.rfind('.') + 1);  // npos + 1 is 0
  return last == own;
}

// Whether create_dynamic(`module_spec`) would make the guarded `module`
// again: the ModuleSpec names the entry point and comes from the module's
// file. A ModuleSpec or a module that cannot tell (an attribute is missing) is not refused; the
// interpreter's function then does what it does without the guard.
Result<bool> makes_module_again(PyObject* module, PyObject* module_spec) {
  Result<std::optional<Owned>> name = optional_attribute(module_spec, "name");
  if (!name) return std::unexpected(std::move(name).error());
  if (!*name || !names_entry_point((*name)->get())) return false;
  Result<std::optional<Owned>> file = optional_attribute(module, "__file__");
  if (!file) return std::unexpected(std::move(file).error());
  if (!*file) return false;
  Result<std::optional<Owned>> origin = optional_attribute(module_spec, "origin");
  if (!origin) return std::unexpected(std::move(origin).error());
  if (!*origin) return false;
  // PyPy keeps the copy under the path that the first import made the
  // module from, which the import machinery gave the module as __file__.
  // Under any other path PyPy calls the entry point, which refuses by
  // itself if the path names this same library.
  const int same = PyObject_RichCompareBool((*origin)->get(), (*file)->get(), Py_EQ);
  if (same < 0) return std::unexpected(PendingError::take_after_failure());
  return same == 1;
}

// refuse_module_again(module_spec, ...): called with the arguments of every
// create_dynamic call; returns None, or refuses to make the guarded `module`
// again. Other arguments, wrong ones included, are the interpreter's
// function's to answer.
Result<Owned> refuse_module_again(PyObject* module, PyObject* positional) {
  if (PyTuple_Size(positional) >= 1) {
    // Held strong: the Python code called below may drop them.
    const Owned guarded = Owned::borrow(module);
    const Owned module_spec = Owned::borrow(PyTuple_GetItem(positional, 0));
    Result<bool> again = makes_module_again(guarded.get(), module_spec.get());
    if (!again) return std::unexpected(std::move(again).error());
    if (*again) return std::unexpected(PendingError::deferred(PyExc_ImportError, refusal_text));
  }
  return Owned::borrow(Py_None);
}

PyObject* refuse_module_again_entry(PyObject* module, PyObject* positional, PyObject*) noexcept {
  return binding::call_boundary([&]() -> Result<Owned> { return refuse_module_again(module, positional); });
}

// Lives as long as the function object made from it, for good.
PyMethodDef refuse_module_again_record = {
    "refuse_module_again",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&refuse_module_again_entry)),
    METH_VARARGS | METH_KEYWORDS, nullptr};

// The function that takes create_dynamic's place. The interpreter's own is
// called from Python, not from here: a cffi module (such as _pwdgrp_cffi,
// under `import pwd`) that has passed through the C API as a return value
// crashes PyPy's exec_dynamic, which appears to take any module with an
// object of the C API for a module of the C API.
constexpr const char* guard_source =
    "def create_dynamic(*arguments, **keywords):\n"
    "    \"\"\"The interpreter's create_dynamic, except that it does not make a module again\n"
    "    from a file that may only be initialised once per interpreter process.\"\"\"\n"
    "    refuse_module_again(*arguments, **keywords)\n"
    "    return replaced(*arguments, **keywords)\n";

}  // namespace

Result<void> install_reimport_guard(PyObject* module, const char* name, const char* refusal) {
  module_name = name;
  refusal_text = refusal;
  Result<Owned> imp = binding::owned_or_error(PyImport_ImportModule("_imp"));
  if (!imp) return std::unexpected(std::move(imp).error());
  Result<Owned> replaced = binding::owned_or_error(PyObject_GetAttrString(imp->get(), "create_dynamic"));
  if (!replaced) return std::unexpected(std::move(replaced).error());
  Result<Owned> refuse =
      binding::owned_or_error(PyCFunction_NewEx(&refuse_module_again_record, module, nullptr));
  if (!refuse) return std::unexpected(std::move(refuse).error());
  const Owned names = binding::owned_or_fail(PyDict_New());
  if (PyDict_SetItemString(names.get(), "refuse_module_again", refuse->get()) != 0 ||
      PyDict_SetItemString(names.get(), "replaced", replaced->get()) != 0)
    return std::unexpected(PendingError::take_after_failure());

  Result<Owned> builtins = binding::owned_or_error(PyImport_ImportModule("builtins"));
  if (!builtins) return std::unexpected(std::move(builtins).error());
  Result<Owned> exec = binding::owned_or_error(PyObject_GetAttrString(builtins->get(), "exec"));
  if (!exec) return std::unexpected(std::move(exec).error());
  const Owned source = binding::owned_or_fail(PyUnicode_FromString(guard_source));
  Result<Owned> executed =
      binding::owned_or_error(PyObject_CallFunctionObjArgs(exec->get(), source.get(), names.get(), nullptr));
  if (!executed) return std::unexpected(std::move(executed).error());
  // Borrowed from `names`, and held strong while Python code runs.
  const Owned guard = Owned::borrow(PyDict_GetItemString(names.get(), "create_dynamic"));
  if (!guard) core::fail("the guard's source defines no create_dynamic");

  // The loaders look the function up on the _imp module each time they
  // make a module, so taking its place there reaches every one of them.
  if (PyObject_SetAttrString(imp->get(), "create_dynamic", guard.get()) != 0)
    return std::unexpected(PendingError::take_after_failure());
  return {};
}

}  // namespace quobble::module
