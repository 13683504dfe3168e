#include "binding/call_boundary.hpp"
#include "core/console.hpp"
#include "core/game.hpp"
#include "lib/functions.hpp"

namespace quobble::lib {
namespace {

class ProcessConsole final : public core::GameConsole {
 public:
  std::expected<void, platform::IoError> write(std::string_view message) override {
    return core::standard_output().write(message);
  }
  std::expected<std::size_t, platform::IoError> read_line(platform::Text& line) override {
    return core::standard_input().read_line(line);
  }
};

}  // namespace

PyObject* guess_the_number_entry(PyObject*, PyObject*) noexcept {
  return binding::call_boundary([]() -> binding::Result<binding::Owned> {
    ProcessConsole console;
    if (core::play_game(console, [] { return platform::thread_generator(); }) == core::GameEnd::end_of_input)
      // What input() raises in the same situation.
      return std::unexpected(binding::PendingError::deferred(PyExc_EOFError, "EOF when reading a line"));
    return binding::Owned::borrow(Py_None);
  });
}

}  // namespace quobble::lib
