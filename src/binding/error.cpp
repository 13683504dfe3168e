#include "binding/error.hpp"

#include <atomic>

#include "binding/object_text.hpp"
#include "core/failure.hpp"
#include "platform/standard_error.hpp"
#include "platform/utf8.hpp"

namespace quobble::binding {
namespace {

// The class, made on first use and kept for the process (never released).
// Atomic: without a GIL two threads may ask for it first at once.
std::atomic<PyObject*> cached_type{nullptr};

constexpr const char* type_doc =
    "\n"
    "The exception raised when native code called from Python fails internally.\n"
    "\n"
    "It derives from BaseException, as SystemExit does, so that an instance\n"
    "usually travels up the whole stack and ends the interpreter.\n";

TakenError fetch_raw() noexcept {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  return {Owned::steal(type), Owned::steal(value), Owned::steal(traceback)};
}

TakenError normalized(TakenError error) noexcept {
  PyObject* type = error.type.release();
  PyObject* value = error.value.release();
  PyObject* traceback = error.traceback.release();
  if (type != nullptr) PyErr_NormalizeException(&type, &value, &traceback);
  return {Owned::steal(type), Owned::steal(value), Owned::steal(traceback)};
}

void restore(TakenError error) noexcept {
  PyErr_Restore(error.type.release(), error.value.release(), error.traceback.release());
}

// An InternalFailure raised by Python code (say, in an argument's __index__)
// has reached the module. It was reported where it began, so it is resumed
// without a new report; its Python traceback is printed first.
[[noreturn]] void resume_from_python(TakenError error) {
  Text message = "InternalFailure came back from Python code without a usable message";
  if (error.value) {
    if (std::optional<Text> text = str_text(error.value.get()))
      message = std::move(*text);
    else
      (void)fetch_raw();
  }
  platform::write_standard_error("--- InternalFailure from Python code is resumed here ---\n");
  platform::write_standard_error("Python stack trace below:\n");
  restore(std::move(error));
  PyErr_PrintEx(0);
  core::resume_failure(std::move(message));
}

}  // namespace

TakenError fetch_normalized() noexcept { return normalized(fetch_raw()); }

std::optional<PendingError> PendingError::take() {
  TakenError error = fetch_raw();
  if (!error.type) return std::nullopt;
  if (error.type.get() == internal_failure_type()) resume_from_python(std::move(error));
  return PendingError(std::move(error));
}

PendingError PendingError::take_after_failure() {
  if (std::optional<PendingError> error = take()) return std::move(*error);
  return deferred(PyExc_SystemError, "attempted to fetch exception but none was set");
}

void PendingError::raise() && {
  if (auto* taken = std::get_if<TakenError>(&state_)) {
    restore(std::move(*taken));
    return;
  }
  auto& deferred = std::get<Deferred>(state_);
  PyObject* type = deferred.type != nullptr ? deferred.type : internal_failure_type();
  // The interpreter refuses to make a str of bytes that are not UTF-8, and
  // a message that cannot be raised would end the process. Texts from the
  // system are made valid where they come in; this keeps a stray byte from
  // anywhere else from costing more than a U+FFFD.
  if (!platform::is_valid_utf8(deferred.message)) [[unlikely]]
    deferred.message = platform::decode_lossy(deferred.message);
  Owned argument = owned_or_fail(
      PyUnicode_FromStringAndSize(deferred.message.data(), static_cast<Py_ssize_t>(deferred.message.size())));
  if (deferred.type == nullptr) {
    // InternalFailure takes its message as the only item of an args tuple.
    Owned arguments = owned_or_fail(PyTuple_New(1));
    PyTuple_SetItem(arguments.get(), 0, argument.release());
    argument = std::move(arguments);
  }
  PyErr_SetObject(type, argument.get());
  restore(fetch_normalized());
}

TakenError PendingError::normalize() && {
  if (auto* taken = std::get_if<TakenError>(&state_)) return normalized(std::move(*taken));
  // A deferred error is a class and a message; the interpreter makes the
  // exception object when the error is raised (calling the class as Python
  // code would), so it is raised here and fetched back as that object.
  std::move(*this).raise();
  return fetch_normalized();
}

Result<Owned> owned_or_error(PyObject* new_reference) {
  if (new_reference != nullptr) [[likely]]
    return Owned::steal(new_reference);
  return std::unexpected(PendingError::take_after_failure());
}

Text describe_error(const TakenError& error) {
  if (!error.type) return "no exception was set";
  Text text = repr_text(error.type.get());
  text += ": ";
  text += error.value ? repr_text(error.value.get()) : "None";
  text += " (traceback: ";
  text += error.traceback ? repr_text(error.traceback.get()) : "None";
  text += ')';
  return text;
}

PyObject* internal_failure_type() {
  if (PyObject* cached = cached_type.load(std::memory_order_acquire); cached != nullptr) [[likely]]
    return cached;
  Owned created = Owned::steal(
      PyErr_NewExceptionWithDoc("native_runtime.InternalFailure", type_doc, PyExc_BaseException, nullptr));
  if (!created) {
    const TakenError error = fetch_normalized();
    core::fail("Failed to initialize new exception type.: " + describe_error(error));
  }
  // Another thread may have made one meanwhile: without a GIL at the same
  // time, with one because creating a class can run Python code that lets
  // another thread in. The class stored first wins and the other is
  // dropped, so that every caller raises the same class; waiting for the
  // first maker instead would block an attached thread, which a garbage
  // collection in the maker would then wait for.
  PyObject* expected = nullptr;
  if (cached_type.compare_exchange_strong(expected, created.get(), std::memory_order_acq_rel))
    return created.release();
  return expected;
}

void raise_at_boundary(PendingError error) noexcept {
  try {
    std::move(error).raise();
  } catch (...) {
    core::fatal_error("an error could not be raised in the interpreter");
  }
}

}  // namespace quobble::binding
