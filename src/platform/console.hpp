// The process's own console streams, shared by the whole process.
//
// These are the operating system's standard handles, not Python's sys.stdin
// and sys.stdout: what the reader reads ahead stays here for its next read.
// Each platform provides the raw streams beneath them; a missing standard
// input reads as end of input and a missing standard output swallows text.
#pragma once

#include "platform/line_io.hpp"

namespace quobble::platform {

LineReader& standard_input();
LineWriter& standard_output();

}  // namespace quobble::platform
