#include "core/line_io.hpp"

#include <cstring>

#include "platform/utf8.hpp"

namespace quobble::core {

std::expected<std::string_view, IoError> LineReader::next_line() {
  const void* feed = end_ > begin_ ? std::memchr(buffer_.data() + begin_, '\n', end_ - begin_) : nullptr;
  std::size_t line_end = 0;
  if (feed != nullptr) {
    line_end = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.data()) + 1;
  } else {
    const auto filled = read_through_line();
    if (!filled) return std::unexpected(filled.error());
    line_end = *filled;
  }
  const std::string_view bytes(buffer_.data() + begin_, line_end - begin_);
  begin_ = line_end;
  if (!platform::is_valid_utf8(bytes)) return invalid_line();
  return bytes;
}

std::expected<std::size_t, IoError> LineReader::read_through_line() {
  for (;;) {
    std::size_t scanned = end_;  // what the buffer holds has no line feed
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      scanned -= begin_;
      begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(buffer_.empty() ? block_size_ : buffer_.size() * 2);
    const auto got = input_.read(std::span(buffer_.data() + end_, buffer_.size() - end_));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return end_;  // end of input: the rest, possibly nothing, is the line
    end_ += *got;
    if (const void* feed = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned); feed != nullptr)
      return static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.data()) + 1;
  }
}

std::unexpected<IoError> LineReader::invalid_line() {
  if (buffer_.size() > block_size_) shrink_after_long_line();
  return std::unexpected(IoError::invalid_data(Text(platform::invalid_utf8_message)));
}

void LineReader::shrink_after_long_line() {
  // A long line grew the buffer; once it is consumed, what was read ahead
  // behind it goes into a buffer of one block again, and the rest of the
  // memory goes back.
  const std::size_t unread = end_ - begin_;
  if (unread > block_size_) return;
  ByteBuffer smaller(block_size_);
  std::memcpy(smaller.data(), buffer_.data() + begin_, unread);
  buffer_.swap(smaller);
  begin_ = 0;
  end_ = unread;
}

std::expected<void, IoError> LineWriter::write(std::string_view text) {
  const std::lock_guard lock(mutex_);
  // The common case, a message that ends with its line feed and nothing
  // held before it: one write of the message, and nothing to hold after.
  if (held_.empty() && !text.empty() && text.back() == '\n') return output_.write_all(text);
  return write_holding(text);
}

std::expected<void, IoError> LineWriter::write_holding(std::string_view text) {
  const std::size_t last_feed = text.rfind('\n');
  if (last_feed == std::string_view::npos) {
    held_.append(text);
    return {};
  }
  const std::string_view complete = text.substr(0, last_feed + 1);
  std::expected<void, IoError> written;
  if (held_.empty()) {
    written = output_.write_all(complete);
  } else {
    held_.append(complete);
    written = output_.write_all(held_);
  }
  held_.clear();
  if (!written) return written;
  held_.append(text.substr(last_feed + 1));
  return {};
}

}  // namespace quobble::core
