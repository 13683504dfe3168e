#include <mutex>

#include "binding/error.hpp"
#include "binding/thread_state.hpp"
#include "core/console.hpp"
#include "core/game.hpp"
#include "module/functions.hpp"

namespace quobble::module {
namespace {

// One game at a time in the process: the games share the standard streams
// and their read-ahead buffers. With a GIL that lock orders the games; where
// the interpreter runs without one, this does.
std::mutex game_lock;

core::GameEnd play() {
  return core::play_game(core::standard_input_line_reader(), core::standard_output_line_writer(),
                         [] { return platform::thread_generator(); });
}

core::GameEnd play_in_turn() {
  // With a GIL the game holds it for the whole call, as it always has.
  if (binding::interpreter_has_gil()) return play();
  // Without one, a thread that waits on the console while attached would
  // hold up every garbage collection (which stops all attached threads)
  // until the input arrives. The game touches no Python object, so it
  // detaches first and only then waits for the game lock, which another
  // detached game may hold for as long as its player takes.
  const binding::Detached detached;
  const std::lock_guard lock(game_lock);
  return play();
}

}  // namespace

PyObject* guess_the_number_entry(PyObject*, PyObject*) noexcept {
  return binding::call_boundary([]() -> binding::Result<binding::Owned> {
    if (play_in_turn() == core::GameEnd::end_of_input)
      // What input() raises in the same situation.
      return std::unexpected(binding::PendingError::deferred(PyExc_EOFError, "EOF when reading a line"));
    return binding::Owned::borrow(Py_None);
  });
}

}  // namespace quobble::module
