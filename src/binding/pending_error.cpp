/*
 * Moves Python exceptions between the interpreter's error indicator and values that native code
 * can hold, return or drop. A fetch empties the indicator and takes over its three references; a
 * restore gives them back, so an exception sits in one place at a time. When take() finds the
 * InternalFailure class itself, it prints the exception and resumes the native failure instead of
 * returning a value.
 */
#include "binding/pending_error.hpp"

#include "binding/internal_failure_type.hpp"
#include "binding/object_text.hpp"
#include "core/failure.hpp"
#include "platform/process.hpp"

namespace quobble::binding {
namespace {

NormalizedError fetch_raw() noexcept {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  return {Owned::steal(type), Owned::steal(value), Owned::steal(traceback)};
}

NormalizedError normalized(NormalizedError error) noexcept {
  // The call below replaces the three pointers in place and consumes the old references, so
  // ownership is let go first and taken up again from what comes back.
  PyObject* type = error.type.release();
  PyObject* value = error.value.release();
  PyObject* traceback = error.traceback.release();
  if (type != nullptr) PyErr_NormalizeException(&type, &value, &traceback);
  return {Owned::steal(type), Owned::steal(value), Owned::steal(traceback)};
}

void restore(NormalizedError error) noexcept {
  PyErr_Restore(error.type.release(), error.value.release(), error.traceback.release());
}

// An InternalFailure raised by Python code (say, in an argument's __index__)
// has reached the module. It was reported where it began, so it is resumed
// without a new report; its Python traceback is printed first.
[[noreturn]] void resume_from_python(NormalizedError error) {
  Text message = "InternalFailure came back from Python code without a usable message";
  if (error.value) {
    // A failing str() leaves its own exception set; that one is fetched and dropped, and the
    // default message stays.
    if (std::optional<Text> text = str_text(error.value.get()))
      message = std::move(*text);
    else
      (void)fetch_raw();
  }
  platform::write_standard_error("--- InternalFailure from Python code is resumed here ---\n");
  platform::write_standard_error("Python stack trace below:\n");
  // PyErr_PrintEx prints the exception that is set and clears it, so this one must go back first.
  restore(std::move(error));
  PyErr_PrintEx(0);
  core::resume_failure(std::move(message));
}

}  // namespace

NormalizedError fetch_normalized() noexcept { return normalized(fetch_raw()); }

std::optional<PendingError> PendingError::take() {
  NormalizedError error = fetch_raw();
  if (!error.type) return std::nullopt;
  // The fetch came first, so creating the class here starts with no exception set. The test is
  // identity: a subclass of InternalFailure is returned as an ordinary error.
  if (error.type.get() == internal_failure_type()) resume_from_python(std::move(error));
  return PendingError(std::move(error));
}

PendingError PendingError::take_after_failure() {
  if (std::optional<PendingError> error = take()) return std::move(*error);
  return deferred(PyExc_SystemError, "attempted to fetch exception but none was set");
}

void PendingError::raise() && {
  if (auto* taken = std::get_if<Taken>(&state_)) {
    restore(std::move(*taken));
    return;
  }
  auto& deferred = std::get<Deferred>(state_);
  PyObject* type = deferred.type != nullptr ? deferred.type : internal_failure_type();
  Owned argument = owned_or_fail(
      PyUnicode_FromStringAndSize(deferred.message.data(), static_cast<Py_ssize_t>(deferred.message.size())));
  if (deferred.type == nullptr) {
    // InternalFailure takes its message as the only item of an args tuple.
    Owned arguments = owned_or_fail(PyTuple_New(1));
    PyTuple_SetItem(arguments.get(), 0, argument.release());
    argument = std::move(arguments);
  }
  PyErr_SetObject(type, argument.get());
  // Makes sure the instance is built now; if its constructor fails, that exception is left set
  // instead.
  restore(fetch_normalized());
}

NormalizedError PendingError::normalize() && {
  if (auto* taken = std::get_if<Taken>(&state_)) return normalized(std::move(*taken));
  std::move(*this).raise();
  return fetch_normalized();
}

Result<Owned> owned_or_error(PyObject* new_reference) {
  if (new_reference != nullptr) [[likely]]
    return Owned::steal(new_reference);
  return std::unexpected(PendingError::take_after_failure());
}

Owned owned_or_fail(PyObject* new_reference, std::source_location location) {
  if (new_reference != nullptr) [[likely]]
    return Owned::steal(new_reference);
  // Passes on the caller's location, so the failure carries that call's place and not this
  // helper's.
  fail_python_call(location);
}

void fail_python_call(std::source_location location) {
  PyErr_Print();
  core::fail("Python API call failed", location);
}

Text describe_error(const NormalizedError& error) {
  if (!error.type) return "no exception was set";
  // A ValueError('x') without a traceback gives: <class 'ValueError'>: ValueError('x') (traceback:
  // None).
  Text text = repr_text(error.type.get());
  text += ": ";
  text += error.value ? repr_text(error.value.get()) : "None";
  text += " (traceback: ";
  text += error.traceback ? repr_text(error.traceback.get()) : "None";
  text += ')';
  return text;
}

}  // namespace quobble::binding
