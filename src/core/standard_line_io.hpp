// The process's standard streams a line at a time: one line reader and one
// line writer for the whole process, over the raw standard streams
// (platform/raw_stream.hpp).
//
// What the reader reads ahead stays here for its next read, in this call or
// a later one; Python's sys.stdin never sees it. A child made by fork()
// starts with a reader and a writer of its own: what its parent read ahead
// or held back stays the parent's.
#pragma once

#include "core/line_io.hpp"

namespace quobble::core {

LineReader& standard_input_line_reader();
LineWriter& standard_output_line_writer();

}  // namespace quobble::core
