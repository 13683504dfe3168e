#include "binding/call_boundary.hpp"
#include "lib/functions.hpp"
#include "lib/game.hpp"
#include "platform/console.hpp"

namespace quobble::lib {
namespace {

class ProcessConsole final : public GameConsole {
 public:
  std::expected<void, platform::IoError> write(std::string_view message) override {
    return platform::standard_output().write(message);
  }
  std::expected<std::size_t, platform::IoError> read_line(platform::TextBuffer& line) override {
    return platform::standard_input().read_line(line);
  }
};

}  // namespace

PyObject* guess_the_number_entry(PyObject*, PyObject*) noexcept {
  return binding::call_boundary([]() -> binding::Result<binding::Owned> {
    ProcessConsole console;
    if (play_game(console, platform::thread_generator) == GameEnd::end_of_input)
      // What input() raises in the same situation.
      return binding::failure(binding::PendingError::deferred(PyExc_EOFError, "EOF when reading a line"));
    return binding::Owned::borrow(Py_None);
  });
}

}  // namespace quobble::lib
