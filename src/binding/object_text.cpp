#include "binding/object_text.hpp"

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

}  // namespace quobble::binding
