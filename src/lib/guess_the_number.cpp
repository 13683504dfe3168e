#include "binding/error.hpp"
#include "core/console.hpp"
#include "core/game.hpp"
#include "lib/functions.hpp"

namespace quobble::lib {

PyObject* guess_the_number_entry(PyObject*, PyObject*) noexcept {
  return binding::call_boundary([]() -> binding::Result<binding::Owned> {
    if (core::play_game(core::process_console(), [] { return platform::thread_generator(); }) ==
        core::GameEnd::end_of_input)
      // What input() raises in the same situation.
      return std::unexpected(binding::PendingError::deferred(PyExc_EOFError, "EOF when reading a line"));
    return binding::Owned::borrow(Py_None);
  });
}

}  // namespace quobble::lib
