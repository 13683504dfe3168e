// Input in chunks of any size, with read errors and ends of input between
// them, as a raw stream for the line reader; and the model of the lines
// that the line reader must make of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "models.hpp"
#include "platform/raw_stream.hpp"

namespace quobble::fuzz {

using platform::IoError;

// One piece of the input stream.
struct Step {
  enum Kind { bytes, error, end } kind;
  std::string text;  // of `bytes`, never empty
  int code = 0;      // of `error`
};

// Hands out the steps in order, each chunk cut to the size asked for, then
// end of input for ever.
class ChunkedInput final : public platform::RawInput {
 public:
  explicit ChunkedInput(const std::vector<Step>& steps) : steps_(steps) {}

  std::expected<std::size_t, IoError> read(std::span<char> buffer) override {
    check(!buffer.empty(), "the reader asked for zero bytes, which cannot be told from end of input");
    if (next_ == steps_.size()) return 0;
    const Step& step = steps_[next_];
    if (step.kind != Step::bytes) {
      ++next_;
      if (step.kind == Step::end) return 0;
      return std::unexpected(IoError::from_os(step.code));
    }
    const std::size_t count = std::min(step.text.size() - offset_, buffer.size());
    step.text.copy(buffer.data(), count, offset_);
    offset_ += count;
    if (offset_ == step.text.size()) {
      offset_ = 0;
      ++next_;
    }
    return count;
  }

  // Steps handed out whole.
  std::size_t steps_taken() const { return next_; }

 private:
  const std::vector<Step>& steps_;
  std::size_t next_ = 0;
  std::size_t offset_ = 0;
};

// What one read_line must give.
struct Expected {
  enum Kind { line, error, invalid } kind;
  std::string text;  // of `line`; empty at end of input
  int code = 0;      // of `error`
};

// Lines are taken from the bytes that have arrived; more bytes are waited
// for only while no line feed is there. An error hands nothing out and
// loses nothing; an end of input hands out what is there, possibly nothing.
class ModelReader {
 public:
  explicit ModelReader(const std::vector<Step>& steps) : steps_(steps) {}

  Expected read_line() {
    std::string line;
    for (;;) {
      if (const std::size_t feed = pending_.find('\n'); feed != std::string::npos) {
        line = pending_.substr(0, feed + 1);
        pending_.erase(0, feed + 1);
        break;
      }
      if (next_ == steps_.size() || steps_[next_].kind == Step::end) {
        if (next_ < steps_.size()) ++next_;
        line = std::move(pending_);
        pending_.clear();
        break;
      }
      const Step& step = steps_[next_++];
      if (step.kind == Step::error) return {Expected::error, {}, step.code};
      pending_ += step.text;
    }
    if (!utf8_.valid(line)) return {Expected::invalid, {}, 0};
    return {Expected::line, std::move(line), 0};
  }

  bool finished() const { return next_ == steps_.size() && pending_.empty(); }
  std::size_t steps_taken() const { return next_; }
  // At least what the reader holds unread: it may have taken less of the
  // last chunk.
  std::size_t pending() const { return pending_.size(); }

 private:
  static inline const Utf8Model utf8_;
  const std::vector<Step>& steps_;
  std::size_t next_ = 0;
  std::string pending_;
};

}  // namespace quobble::fuzz
