// Which of the process's interpreters runs the calling thread: the main one
// or a subinterpreter.
//
// The stable ABI of CPython 3.6, which the module is built for, cannot tell
// them apart. PyInterpreterState_Get (stable ABI 3.9) and
// PyInterpreterState_GetID (3.7) can; the module finds them by name where
// it runs, since importing them would keep it from loading into 3.6 to 3.8.
// CPython builds only: PyPy has no subinterpreters.
#pragma once

#include <cstdint>
#include <optional>

#include "binding/error.hpp"
#include "platform/python_function.hpp"

namespace quobble::binding {

// Whether the calling thread, which holds the GIL, runs in a
// subinterpreter. Nothing where the interpreter cannot say: CPython 3.6 to
// 3.8, the python3.dll of 3.9 (it does not export PyInterpreterState_Get),
// and an interpreter whose functions platform::python_function cannot see.
inline std::optional<bool> runs_in_subinterpreter() {
  using GetInterpreter = PyInterpreterState* (*)();
  using GetInterpreterId = std::int64_t (*)(PyInterpreterState*);
  const auto get = reinterpret_cast<GetInterpreter>(platform::python_function("PyInterpreterState_Get"));
  const auto get_id =
      reinterpret_cast<GetInterpreterId>(platform::python_function("PyInterpreterState_GetID"));
  if (get == nullptr || get_id == nullptr) return std::nullopt;
  // PyInterpreterState_Get never returns null (it aborts the process
  // instead), so the ID cannot fail; the main interpreter's is 0.
  const std::int64_t id = get_id(get());
  if (id < 0)
    core::fail("PyInterpreterState_GetID failed: " +
               describe_error(PendingError::take_after_failure().normalize()));
  return id != 0;
}

}  // namespace quobble::binding
