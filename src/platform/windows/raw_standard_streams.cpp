#include <algorithm>
#include <cstring>

#include "platform/memory.hpp"
#include "platform/windows/console_api.hpp"
#include "platform/windows/utf16.hpp"

namespace quobble::platform {
namespace windows {
namespace {

class SystemConsoleApi final : public ConsoleApi {
 public:
  HANDLE get_std_handle(DWORD which) override { return ::GetStdHandle(which); }
  BOOL get_console_mode(HANDLE handle, DWORD* mode) override { return ::GetConsoleMode(handle, mode); }
  BOOL read_console(HANDLE handle, wchar_t* units, DWORD count, DWORD* read,
                    CONSOLE_READCONSOLE_CONTROL* control) override {
    return ::ReadConsoleW(handle, units, count, read, control);
  }
  BOOL write_console(HANDLE handle, const wchar_t* units, DWORD count, DWORD* written) override {
    return ::WriteConsoleW(handle, units, count, written, nullptr);
  }
  BOOL read_file(HANDLE handle, void* bytes, DWORD count, DWORD* read) override {
    return ::ReadFile(handle, bytes, count, read, nullptr);
  }
  BOOL write_file(HANDLE handle, const void* bytes, DWORD count, DWORD* written) override {
    return ::WriteFile(handle, bytes, count, written, nullptr);
  }
  DWORD get_last_error() override { return ::GetLastError(); }
  void set_last_error(DWORD error) override { ::SetLastError(error); }
};

// Units per console call. Old consoles fail writes of more than about 64 KB.
constexpr std::size_t console_chunk = 4096;
// Bytes per ReadFile or WriteFile call; a DWORD holds the count.
constexpr std::size_t file_chunk = std::size_t{1} << 30;

bool is_console(ConsoleApi& api, HANDLE handle) {
  DWORD mode = 0;
  return api.get_console_mode(handle, &mode) != FALSE;
}

DWORD write_units(ConsoleApi& api, HANDLE handle, std::span<const wchar_t> units) noexcept {
  while (!units.empty()) {
    DWORD written = 0;
    if (!api.write_console(handle, units.data(), static_cast<DWORD>(units.size()), &written))
      return api.get_last_error();
    // Calling again would take nothing again, for ever.
    if (written == 0) return error_nothing_written;
    units = units.subspan(std::min<std::size_t>(written, units.size()));
  }
  return ERROR_SUCCESS;
}

std::expected<void, IoError> as_result(DWORD error) {
  if (error == ERROR_SUCCESS) return {};
  if (error == error_nothing_written) return std::unexpected(IoError::write_zero());
  return std::unexpected(IoError::from_os(static_cast<int>(error)));
}

}  // namespace

ConsoleApi& system_console_api() {
  static Immortal<SystemConsoleApi> api;
  return api.get();
}

void Utf8Carry::keep(std::string_view tail) noexcept {
  size_ = std::min(tail.size(), bytes_.size());
  std::memcpy(bytes_.data(), tail.data(), size_);
}

DWORD write_console_text(ConsoleApi& api, HANDLE handle, std::string_view text, Utf8Carry* carry) noexcept {
  // Chunk by chunk on the stack: this also writes failure reports, which
  // must not need the heap.
  std::array<char, console_chunk> chunk;
  std::array<wchar_t, console_chunk> units;
  std::size_t filled = 0;
  if (carry != nullptr) {
    filled = carry->bytes().copy(chunk.data(), chunk.size());
    carry->clear();
  }
  while (filled > 0 || !text.empty()) {
    const std::size_t taken = text.copy(chunk.data() + filled, chunk.size() - filled);
    text.remove_prefix(taken);
    filled += taken;
    std::string_view bytes(chunk.data(), filled);
    // A character cut by the end of the chunk is finished in the next one,
    // or, cut by the end of the text, in the next call.
    const std::size_t tail = carry != nullptr || !text.empty() ? incomplete_utf8_tail(bytes) : 0;
    bytes.remove_suffix(tail);
    const std::size_t count = utf8_to_utf16(bytes, units);
    if (const DWORD error = write_units(api, handle, std::span(units.data(), count)); error != ERROR_SUCCESS)
      return error;
    std::memmove(chunk.data(), chunk.data() + bytes.size(), tail);
    filled = tail;
    if (text.empty() && tail > 0) {
      carry->keep(std::string_view(chunk.data(), tail));
      break;
    }
  }
  return ERROR_SUCCESS;
}

DWORD write_file_bytes(ConsoleApi& api, HANDLE handle, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(std::min(bytes.size(), file_chunk));
    if (!api.write_file(handle, bytes.data(), count, &written)) return api.get_last_error();
    // A non-blocking pipe that is full takes nothing and says so by success.
    if (written == 0) return error_nothing_written;
    bytes.remove_prefix(std::min<std::size_t>(written, bytes.size()));
  }
  return ERROR_SUCCESS;
}

std::expected<std::size_t, IoError> RawStandardInput::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  if (pending_size_ > 0) return deliver_pending(buffer);
  const HANDLE handle = api_.get_std_handle(STD_INPUT_HANDLE);
  if (is_missing(handle)) return 0;  // no standard input: end of input
  if (is_console(api_, handle)) return read_console(handle, buffer);
  DWORD got = 0;
  if (!api_.read_file(handle, buffer.data(), static_cast<DWORD>(std::min(buffer.size(), file_chunk)), &got)) {
    const DWORD error = api_.get_last_error();
    // The writing end of a pipe was closed, or the handle is not open.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_INVALID_HANDLE) return 0;
    return std::unexpected(IoError::from_os(static_cast<int>(error)));
  }
  return got;
}

std::expected<std::size_t, IoError> RawStandardInput::read_console(HANDLE handle, std::span<char> buffer) {
  // No more units than the buffer holds converted (3 bytes each at most),
  // and at least one; one slot more for a held high surrogate.
  std::array<wchar_t, console_chunk + 1> units;
  const std::size_t wanted = std::clamp<std::size_t>(buffer.size() / 3, 1, console_chunk);
  for (;;) {
    std::size_t count = 0;
    if (held_high_surrogate_ != 0) units[count++] = held_high_surrogate_;
    CONSOLE_READCONSOLE_CONTROL control{};
    control.nLength = sizeof control;
    control.dwCtrlWakeupMask = 1u << end_of_input_key;
    DWORD got = 0;
    api_.set_last_error(ERROR_SUCCESS);
    const BOOL ok =
        api_.read_console(handle, units.data() + count, static_cast<DWORD>(wanted), &got, &control);
    if (!ok || got == 0) {
      const DWORD error = api_.get_last_error();
      // Ctrl-C during the read: the console ends it without text.
      if (error == ERROR_OPERATION_ABORTED) continue;
      if (!ok) {
        held_high_surrogate_ = 0;
        return std::unexpected(IoError::from_os(static_cast<int>(error)));
      }
    }
    held_high_surrogate_ = 0;
    count += std::min<std::size_t>(got, wanted);
    // A Ctrl-Z that the user types ends the read at once: a read that
    // stops short of the count asked for with a Ctrl-Z last was ended by
    // it, and the key is not part of the text. Alone at the start of a line
    // it makes this read deliver nothing: end of input, for this read only.
    // A read that filled the count is taken to have stopped at the count,
    // and a Ctrl-Z at its end is text (pasted into a line that goes on);
    // dropping it would lose it, or end the input in the middle of a line.
    const bool ended_by_key = got > 0 && got < wanted && units[count - 1] == end_of_input_key;
    if (ended_by_key) --count;
    // A high surrogate at the end waits for its low surrogate, which the
    // console delivers with the next read; that read is made now when there
    // is no other text to return first.
    if (!ended_by_key && got > 0 && is_high_surrogate(units[count - 1])) {
      held_high_surrogate_ = units[--count];
      if (count == 0) continue;
    }
    std::array<char, 3 * (console_chunk + 1)> converted;
    const auto size = utf16_to_utf8(std::span<const wchar_t>(units.data(), count), converted);
    if (!size) return std::unexpected(IoError::invalid_data(Text(unpaired_surrogate_message)));
    const std::size_t delivered = std::min(*size, buffer.size());
    std::memcpy(buffer.data(), converted.data(), delivered);
    pending_size_ = *size - delivered;
    std::memcpy(pending_.data(), converted.data() + delivered, pending_size_);
    return delivered;
  }
}

std::size_t RawStandardInput::deliver_pending(std::span<char> buffer) noexcept {
  const std::size_t delivered = std::min(pending_size_, buffer.size());
  std::memcpy(buffer.data(), pending_.data(), delivered);
  std::memmove(pending_.data(), pending_.data() + delivered, pending_size_ - delivered);
  pending_size_ -= delivered;
  return delivered;
}

std::expected<void, IoError> RawStandardOutput::write_all(std::string_view text) {
  const HANDLE handle = api_.get_std_handle(STD_OUTPUT_HANDLE);
  if (is_missing(handle)) {
    carry_.clear();
    return {};  // no standard output: discarded
  }
  if (is_console(api_, handle)) return as_result(write_console_text(api_, handle, text, &carry_));
  // Bytes held for the console go out unchanged, like the rest.
  DWORD error = write_file_bytes(api_, handle, carry_.bytes());
  carry_.clear();
  if (error == ERROR_SUCCESS) error = write_file_bytes(api_, handle, text);
  if (error == ERROR_INVALID_HANDLE) return {};  // the handle is not open: as if there were none
  return as_result(error);
}

}  // namespace windows

RawInput& raw_standard_input() {
  static Immortal<windows::RawStandardInput> input(windows::system_console_api());
  return input.get();
}

RawOutput& raw_standard_output() {
  static Immortal<windows::RawStandardOutput> output(windows::system_console_api());
  return output.get();
}

}  // namespace quobble::platform
