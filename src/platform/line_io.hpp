// Line-oriented console streams over raw byte streams.
//
// The buffering rules live here, apart from the operating system: a
// LineReader reads ahead in blocks and hands out one line at a time, a
// LineWriter delivers everything up to the last line feed of each write.
// Each holds its own lock for one line or one write, so a reader or writer
// may be shared by every thread of the process.
#pragma once

#include <cstddef>
#include <expected>
#include <mutex>
#include <span>
#include <string_view>

#include "platform/io_error.hpp"
#include "platform/memory.hpp"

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

class LineReader {
 public:
  explicit LineReader(RawInput& input, std::size_t block_size = 8192)
      : input_(input), block_size_(block_size) {}

  // Appends the next line, through its line feed or up to the end of input,
  // to `line` and returns the number of bytes appended; 0 means end of input.
  // A line that is not valid UTF-8 is consumed whole and fails with
  // InvalidData, appending nothing.
  std::expected<std::size_t, IoError> read_line(TextBuffer& line);

 private:
  RawInput& input_;
  std::size_t block_size_;
  std::mutex mutex_;
  ByteBuffer buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
};

class LineWriter {
 public:
  explicit LineWriter(RawOutput& output) : output_(output) {}

  // Text up to and including the last line feed of `text` is delivered
  // before this returns; text after it waits for a later write. On failure
  // the undelivered text is dropped.
  std::expected<void, IoError> write(std::string_view text);

 private:
  RawOutput& output_;
  std::mutex mutex_;
  TextBuffer held_;
};

}  // namespace quobble::platform
