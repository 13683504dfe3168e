#include "binding/internal_failure_type.hpp"

#include "binding/pending_error.hpp"
#include "core/failure.hpp"

namespace quobble::binding {
namespace {

// Written under the interpreter lock; never released.
PyObject* cached_type = nullptr;

constexpr const char* type_doc =
    "\n"
    "The exception raised when native code called from Python fails internally.\n"
    "\n"
    "It derives from BaseException, as SystemExit does, so that an instance\n"
    "usually travels up the whole stack and ends the interpreter.\n";

}  // namespace

PyObject* internal_failure_type() {
  if (cached_type != nullptr) [[likely]]
    return cached_type;
  Owned created = Owned::steal(
      PyErr_NewExceptionWithDoc("native_runtime.InternalFailure", type_doc, PyExc_BaseException, nullptr));
  if (!created) {
    const NormalizedError error = fetch_normalized();
    core::fail("Failed to initialize new exception type.: " + describe_error(error));
  }
  // Creating a class can run Python code that lets another thread in; the
  // class stored first wins.
  if (cached_type == nullptr) cached_type = created.release();
  return cached_type;
}

}  // namespace quobble::binding
