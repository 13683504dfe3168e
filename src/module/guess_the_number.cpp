#include <mutex>

#include "binding/error.hpp"
#include "binding/thread_state.hpp"
#include "core/game.hpp"
#include "core/standard_line_io.hpp"
#include "module/functions.hpp"
#include "platform/process.hpp"

namespace quobble::module {
namespace {

// One game at a time in the process: the games share the standard streams
// and their read-ahead buffers. With a GIL held for the whole call, that lock
// orders the games; in the abi3t binary, which may run without one, this
// does, whatever the GIL does meanwhile. A child made by fork() while a
// thread of its parent played has a lock of its own, as it has streams of
// its own.
constinit platform::PerProcess<std::mutex> game_lock;

core::GameEnd play() {
  return core::play_game(core::standard_input_line_reader(), core::standard_output_line_writer(),
                         [] { return platform::thread_generator(); });
}

core::GameEnd play_in_turn() {
  // With a GIL the game holds it for the whole call, as it always has.
  if constexpr (!binding::may_run_without_gil) {
    return play();
  } else {
    // A free-threaded interpreter switches its GIL on when a module that
    // needs one is imported, so a game started without one may still be
    // playing, detached, when the next game finds a GIL: the lock is taken
    // by every game. It is waited for detached, holding neither the GIL nor
    // an attached thread state: a holder that finishes must reattach (take
    // the GIL, or get past a collection that stops the world), which a
    // waiter holding either would block for good.
    std::unique_lock turn = [] {
      const binding::Detached detached;
      return std::unique_lock(game_lock.get([] { return std::mutex(); }));
    }();
    if (binding::interpreter_has_gil()) return play();
    // Without a GIL, a thread that waits for input while attached
    // would hold up every garbage collection (which stops all attached
    // threads) until the input arrives. The game touches no Python object.
    // The turn is given back before the thread reattaches (it is destroyed
    // first).
    const binding::Detached detached;
    const std::unique_lock game_turn = std::move(turn);
    return play();
  }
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
