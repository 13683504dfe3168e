#include "core/standard_line_io.hpp"

#include "platform/process.hpp"
#include "platform/raw_stream.hpp"

namespace quobble::core {
namespace {

// Each process reads and writes through streams of its own: a child made by
// fork() does not replay the lines its parent read ahead, nor write the text
// its parent held back, nor wait for a lock that a thread of its parent held
// at the fork. It reads what its parent left in the file descriptor. Never
// destroyed: a game may still be running on another thread while the
// process exits.
constinit platform::PerProcess<LineReader> input_stream;
constinit platform::PerProcess<LineWriter> output_stream;

}  // namespace

LineReader& standard_input_line_reader() {
  return input_stream.get([] { return LineReader(platform::raw_standard_input()); });
}

LineWriter& standard_output_line_writer() {
  return output_stream.get([] { return LineWriter(platform::raw_standard_output()); });
}

}  // namespace quobble::core
