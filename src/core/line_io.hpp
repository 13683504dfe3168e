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
#include "platform/raw_console.hpp"

namespace quobble::core {

using platform::ByteBuffer;
using platform::IoError;
using platform::RawInput;
using platform::RawOutput;
using platform::Text;

class LineReader {
 public:
  explicit LineReader(RawInput& input, std::size_t block_size = 8192)
      : input_(input), block_size_(block_size) {}

  // Appends the next line, through its line feed or up to the end of input,
  // to `line` and returns the number of bytes appended; 0 means end of input.
  // A line that is not valid UTF-8 is consumed whole and fails with
  // InvalidData, appending nothing.
  std::expected<std::size_t, IoError> read_line(Text& line);

  // Bytes held for reading ahead; one block, unless the current line is
  // longer.
  std::size_t capacity() const noexcept { return buffer_.size(); }

 private:
  void shrink_after_long_line();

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
  Text held_;
};

}  // namespace quobble::core
