#include "binding/object_text.hpp"

#include "binding/error.hpp"
#include "platform/utf8.hpp"

namespace quobble::binding {

Text unicode_text(PyObject* unicode) {
  const Owned bytes = owned_or_fail(PyUnicode_AsEncodedString(unicode, "utf-8", "surrogatepass"));
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) != 0) fail_python_call();
  return platform::decode_lossy(std::string_view(data, static_cast<std::size_t>(size)));
}

std::optional<Text> str_text(PyObject* object) {
  const Owned text = Owned::steal(PyObject_Str(object));
  if (!text) return std::nullopt;
  return unicode_text(text.get());
}

Text repr_text(PyObject* object) {
  const Owned text = Owned::steal(PyObject_Repr(object));
  if (!text) {
    PyErr_Clear();
    return "<object whose repr() failed>";
  }
  return unicode_text(text.get());
}

Text object_text(PyObject* borrowed) {
  // str() runs Python code, which may drop the last other reference to the
  // object (a keyword name whose __str__ empties the call's dictionary).
  const Owned held = Owned::borrow(borrowed);
  PyObject* object = held.get();
  if (std::optional<Text> text = str_text(object)) return std::move(*text);
  PendingError::take_after_failure().raise();
  PyErr_WriteUnraisable(object);

  // The type's names go in as they are when they are str objects. Their str()
  // is not called: a str subclass can make that fail too, and a name that
  // needed this same fallback would never end.
  auto* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
  const Owned module = Owned::steal(PyObject_GetAttrString(type, "__module__"));
  const Owned name = module ? Owned::steal(PyObject_GetAttrString(type, "__name__")) : Owned();
  if (!name) {
    (void)PendingError::take();
    return "<unprintable object>";
  }
  if (!has_type_flag(module.get(), Py_TPFLAGS_UNICODE_SUBCLASS) ||
      !has_type_flag(name.get(), Py_TPFLAGS_UNICODE_SUBCLASS))
    return "<unprintable object>";
  return "<unprintable " + unicode_text(module.get()) + "." + unicode_text(name.get()) + " object>";
}

}  // namespace quobble::binding
