#include <array>

#include "binding/arguments.hpp"
#include "binding/error.hpp"
#include "lib/reimport_guard.hpp"

namespace quobble::lib {
namespace {

using binding::Owned;
using binding::PendingError;
using binding::Result;

constexpr std::array<std::string_view, 3> parameters = {"name", "path", "target"};
constexpr binding::ArgumentSpec signature{"find_spec", parameters, 1};

const char* refusal_text = nullptr;

Result<Owned> attribute(PyObject* object, const char* name) {
  return binding::owned_or_error(PyObject_GetAttrString(object, name));
}

// Whether `left == right` in Python.
Result<bool> equal(PyObject* left, PyObject* right) {
  const int result = PyObject_RichCompareBool(left, right, Py_EQ);
  if (result < 0) return std::unexpected(PendingError::take_after_failure());
  return result == 1;
}

// find_spec(name, path=None, target=None) of the guard. `module` is the
// module that was initialised. Anything but an import of its own file under
// its own name is left to the finders behind the guard.
Result<Owned> find_spec(PyObject* module, PyObject* positional, PyObject* keywords) {
  std::array<Owned, parameters.size()> slots{};
  if (Result<void> bound = binding::bind_arguments(signature, positional, keywords, slots); !bound)
    return std::unexpected(std::move(bound).error());
  Owned none = Owned::borrow(Py_None);

  Result<Owned> module_name = attribute(module, "__name__");
  if (!module_name) return module_name;
  Result<bool> same_name = equal(slots[0].get(), module_name->get());
  if (!same_name) return std::unexpected(std::move(same_name).error());
  if (!*same_name) return none;

  Result<Owned> file = attribute(module, "__file__");
  if (!file) return none;  // the first import has not finished, or __file__ was removed
  Result<Owned> machinery = binding::owned_or_error(PyImport_ImportModule("importlib.machinery"));
  if (!machinery) return machinery;
  Result<Owned> path_finder = attribute(machinery->get(), "PathFinder");
  if (!path_finder) return path_finder;
  Result<Owned> method = attribute(path_finder->get(), "find_spec");
  if (!method) return method;
  PyObject* path = slots[1] ? slots[1].get() : Py_None;
  // Where the path finder would import the name from, if anywhere.
  Result<Owned> found =
      binding::owned_or_error(PyObject_CallFunctionObjArgs(method->get(), slots[0].get(), path, nullptr));
  if (!found || found->get() == Py_None) return found;
  Result<Owned> origin = attribute(found->get(), "origin");
  if (!origin) return origin;
  Result<bool> same_file = equal(origin->get(), file->get());
  if (!same_file) return std::unexpected(std::move(same_file).error());
  if (*same_file) return std::unexpected(PendingError::deferred(PyExc_ImportError, refusal_text));
  return none;
}

PyObject* find_spec_entry(PyObject* module, PyObject* positional, PyObject* keywords) noexcept {
  return binding::call_boundary([&]() -> Result<Owned> { return find_spec(module, positional, keywords); });
}

// Lives as long as the function object made from it, for good.
PyMethodDef find_spec_record = {"find_spec",
                                reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&find_spec_entry)),
                                METH_VARARGS | METH_KEYWORDS, nullptr};

}  // namespace

Result<void> install_reimport_guard(PyObject* module, const char* refusal) {
  refusal_text = refusal;
  Result<Owned> find = binding::owned_or_error(PyCFunction_NewEx(&find_spec_record, module, nullptr));
  if (!find) return std::unexpected(std::move(find).error());
  Result<Owned> types = binding::owned_or_error(PyImport_ImportModule("types"));
  if (!types) return std::unexpected(std::move(types).error());
  Result<Owned> namespace_type = attribute(types->get(), "SimpleNamespace");
  if (!namespace_type) return std::unexpected(std::move(namespace_type).error());
  Owned no_arguments = binding::owned_or_fail(PyTuple_New(0));
  Owned members = binding::owned_or_fail(PyDict_New());
  if (PyDict_SetItemString(members.get(), "find_spec", find->get()) != 0)
    return std::unexpected(PendingError::take_after_failure());
  Result<Owned> guard =
      binding::owned_or_error(PyObject_Call(namespace_type->get(), no_arguments.get(), members.get()));
  if (!guard) return std::unexpected(std::move(guard).error());

  // Borrowed from the sys module, which may let it go while Python code runs.
  const Owned meta_path = Owned::borrow(PySys_GetObject("meta_path"));
  if (!meta_path || !has_type_flag(meta_path.get(), Py_TPFLAGS_LIST_SUBCLASS))
    return std::unexpected(PendingError::deferred(PyExc_ImportError, "sys.meta_path is not a list"));
  if (PyList_Insert(meta_path.get(), 0, guard->get()) != 0)
    return std::unexpected(PendingError::take_after_failure());
  return {};
}

}  // namespace quobble::lib
