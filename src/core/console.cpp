#include "core/console.hpp"

#include "platform/raw_console.hpp"

namespace quobble::core {

// Made on first use and never destroyed: a game may still be running on
// another thread while the process exits.
LineReader& standard_input() {
  static platform::Immortal<LineReader> reader(platform::raw_standard_input());
  return reader.get();
}

LineWriter& standard_output() {
  static platform::Immortal<LineWriter> writer(platform::raw_standard_output());
  return writer.get();
}

namespace {

class ProcessConsole final : public GameConsole {
 public:
  std::expected<void, platform::IoError> write(std::string_view message) override {
    return standard_output().write(message);
  }
  std::expected<std::size_t, platform::IoError> read_line(Text& line) override {
    return standard_input().read_line(line);
  }
};

}  // namespace

GameConsole& process_console() {
  static platform::Immortal<ProcessConsole> console;
  return console.get();
}

}  // namespace quobble::core
