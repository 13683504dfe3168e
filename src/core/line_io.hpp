// Line-oriented streams over raw byte streams.
//
// The buffering rules live here, apart from the operating system: a
// LineReader reads ahead in blocks and hands out one line at a time, a
// LineWriter delivers everything up to the last line feed of each write.
// Each holds its own lock for one line or one write, so a reader or writer
// may be shared by every thread of the process.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <mutex>
#include <span>
#include <string_view>

#include "platform/io_error.hpp"
#include "platform/memory.hpp"
#include "platform/raw_stream.hpp"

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
  std::expected<std::size_t, IoError> read_line(Text& line) {
    return read_line([&line](std::string_view bytes) { line.append(bytes); });
  }

  // The same, but hands the line to `use` where it lies in the read-ahead
  // buffer instead of copying it out: `use` runs under the reader's lock
  // (it must not use the reader) and is not called for an invalid line.
  template <std::invocable<std::string_view> Use>
  std::expected<std::size_t, IoError> read_line(Use&& use) {
    const std::lock_guard lock(mutex_);
    const std::expected<std::string_view, IoError> bytes = next_line();
    if (!bytes) return std::unexpected(bytes.error());
    use(*bytes);
    if (buffer_.size() > block_size_) shrink_after_long_line();
    return bytes->size();
  }

  // Bytes held for reading ahead; one block, unless the current line is
  // longer.
  std::size_t capacity() const noexcept { return buffer_.size(); }

 private:
  // Consumes the next line and gives its bytes, which stay in the buffer
  // until the next read; an invalid line fails with InvalidData. Called
  // with the lock held.
  std::expected<std::string_view, IoError> next_line();
  // The parts of next_line() that most lines do not need, out of line so
  // that a line already in the buffer saves few registers: reading until
  // the buffer holds a line feed or the input ends (giving where the line
  // ends), and the failure of an invalid line.
  [[gnu::noinline]] std::expected<std::size_t, IoError> read_through_line();
  [[gnu::noinline, gnu::cold]] std::unexpected<IoError> invalid_line();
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
  // The rest of write(), for text that is held or leaves some held; out of
  // line, so that the common case saves few registers. Called with the lock
  // held.
  [[gnu::noinline]] std::expected<void, IoError> write_holding(std::string_view text);

  RawOutput& output_;
  std::mutex mutex_;
  Text held_;
};

}  // namespace quobble::core
