// Raw byte streams, without buffering, and the process's own standard
// streams as such.
//
// RawInput and RawOutput are the seam beneath the standard streams: the
// line reader and writer (core/line_io.hpp) and the game over them take any
// stream, and tests give them scripted ones. Beneath the process's own
// streams (posix/ and windows/raw_standard_streams.cpp), POSIX has read()
// and write() on fds 0 and 1; Windows has its console and file calls,
// behind a seam of their own (windows/console_api.hpp).
//
// These are the operating system's standard handles, not Python's sys.stdin
// and sys.stdout. A stream the process does not have reads as end of input
// (standard input) or swallows what is written (standard output).
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "platform/io_error.hpp"

namespace quobble::platform {

class RawInput {
 public:
  virtual ~RawInput() = default;
  // Reads at most buffer.size() bytes. 0 means end of input. Interrupted
  // reads are repeated by the implementation, never reported.
  virtual std::expected<std::size_t, IoError> read(std::span<char> buffer) = 0;
};

class RawOutput {
 public:
  virtual ~RawOutput() = default;
  // Delivers all of `text` or fails. Interrupted writes are repeated.
  virtual std::expected<void, IoError> write_all(std::string_view text) = 0;
};

// The process's standard input and output as raw streams; they live until
// the process ends.
RawInput& raw_standard_input();
RawOutput& raw_standard_output();

}  // namespace quobble::platform
