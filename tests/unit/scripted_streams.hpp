// Scripted raw streams, the seam beneath the standard streams: what the line
// reader and writer and the game over them read and write in tests.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "platform/raw_stream.hpp"

namespace quobble::testing_support {

using platform::IoError;

// Hands out its chunks one read at a time (cut to the reader's buffer), then
// end of input for ever. An int chunk is an error code to fail with.
class ScriptedInput final : public platform::RawInput {
 public:
  explicit ScriptedInput(std::deque<std::variant<std::string, int>> chunks) : chunks_(std::move(chunks)) {}

  std::expected<std::size_t, IoError> read(std::span<char> buffer) override {
    ++reads;
    if (chunks_.empty()) return 0;
    if (const int* code = std::get_if<int>(&chunks_.front())) {
      const int error = *code;
      chunks_.pop_front();
      return std::unexpected(IoError::from_os(error));
    }
    std::string& chunk = std::get<std::string>(chunks_.front());
    const std::size_t count = std::min(chunk.size(), buffer.size());
    chunk.copy(buffer.data(), count);
    chunk.erase(0, count);
    if (chunk.empty()) chunks_.pop_front();
    return count;
  }

  int reads = 0;

 private:
  std::deque<std::variant<std::string, int>> chunks_;
};

// Records what each call delivers; fails with `fail_with` while it is set.
class RecordingOutput final : public platform::RawOutput {
 public:
  std::expected<void, IoError> write_all(std::string_view text) override {
    if (fail_with != 0) return std::unexpected(IoError::from_os(fail_with));
    writes.emplace_back(text);
    return {};
  }
  std::vector<std::string> writes;
  int fail_with = 0;
};

}  // namespace quobble::testing_support
