#include "core/console.hpp"

#include "platform/raw_console.hpp"

namespace quobble::core {

// Made on first use and never destroyed: a game may still be running on
// another thread while the process exits.
LineReader& standard_input_line_reader() {
  static platform::Immortal<LineReader> reader(platform::raw_standard_input());
  return reader.get();
}

LineWriter& standard_output_line_writer() {
  static platform::Immortal<LineWriter> writer(platform::raw_standard_output());
  return writer.get();
}

}  // namespace quobble::core
