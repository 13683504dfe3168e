// The Windows calls behind the raw standard streams, and the streams over
// them.
//
// Every call that the streams make goes through ConsoleApi, whose members
// have the shapes of the Windows functions they name, so that a test can
// script what the console and the pipes answer: Ctrl-Z, error 995, split
// surrogate pairs, short writes, missing handles.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "platform/io_error.hpp"
#include "platform/raw_stream.hpp"

namespace quobble::platform::windows {

class ConsoleApi {
 public:
  virtual ~ConsoleApi() = default;
  virtual HANDLE get_std_handle(DWORD which) = 0;
  virtual BOOL get_console_mode(HANDLE handle, DWORD* mode) = 0;
  virtual BOOL read_console(HANDLE handle, wchar_t* units, DWORD count, DWORD* read,
                            CONSOLE_READCONSOLE_CONTROL* control) = 0;
  virtual BOOL write_console(HANDLE handle, const wchar_t* units, DWORD count, DWORD* written) = 0;
  virtual BOOL read_file(HANDLE handle, void* bytes, DWORD count, DWORD* read) = 0;
  virtual BOOL write_file(HANDLE handle, const void* bytes, DWORD count, DWORD* written) = 0;
  virtual DWORD get_last_error() = 0;
  virtual void set_last_error(DWORD error) = 0;
};

// The real calls.
ConsoleApi& system_console_api();

// What GetStdHandle gives for a stream that the process does not have.
inline bool is_missing(HANDLE handle) noexcept { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }

// Ctrl-Z, which ends a console read at once when it is typed.
inline constexpr wchar_t end_of_input_key = 0x1A;

inline constexpr char unpaired_surrogate_message[] =
    "Windows stdin in console mode does not support non-UTF-16 input; encountered unpaired surrogate";

// UTF-8 bytes that ended one write in the middle of a character and wait
// for the rest of it in the next write.
class Utf8Carry {
 public:
  std::string_view bytes() const noexcept { return {bytes_.data(), size_}; }
  void keep(std::string_view tail) noexcept;
  void clear() noexcept { size_ = 0; }

 private:
  std::array<char, 3> bytes_{};
  std::size_t size_ = 0;
};

// What the writes below return when a call succeeded but took nothing of
// what was left to write. Bit 29 marks an error code as a program's own: no
// system error has it.
inline constexpr DWORD error_nothing_written = (DWORD{1} << 29) | 1;

// Writes UTF-8 `text` to a console through WriteConsoleW. An incomplete
// character at the end stays in `carry` for the next call, and `carry`'s
// bytes go first; without a carry it is written as U+FFFD. Returns
// ERROR_SUCCESS, the error of the failed call, or error_nothing_written.
// Needs no heap, so that it can write failure reports when memory is gone.
DWORD write_console_text(ConsoleApi& api, HANDLE handle, std::string_view text, Utf8Carry* carry) noexcept;

// Writes all of `bytes` through WriteFile, again after each partial write.
// Returns ERROR_SUCCESS, the error of the failed call, or
// error_nothing_written.
DWORD write_file_bytes(ConsoleApi& api, HANDLE handle, std::string_view bytes) noexcept;

// The process's standard input (STD_INPUT_HANDLE), taken afresh on each read.
class RawStandardInput final : public RawInput {
 public:
  explicit RawStandardInput(ConsoleApi& api) : api_(api) {}
  std::expected<std::size_t, IoError> read(std::span<char> buffer) override;

 private:
  std::expected<std::size_t, IoError> read_console(HANDLE handle, std::span<char> buffer);
  std::size_t deliver_pending(std::span<char> buffer) noexcept;

  ConsoleApi& api_;
  // Converted text that did not fit the caller's buffer (at most 3 bytes:
  // reads take no more units than the buffer can hold converted).
  std::array<char, 4> pending_{};
  std::size_t pending_size_ = 0;
  // A high surrogate that was the last unit of a console read; its low
  // surrogate comes with the next read.
  wchar_t held_high_surrogate_ = 0;
};

// The process's standard output (STD_OUTPUT_HANDLE), taken afresh on each
// write.
class RawStandardOutput final : public RawOutput {
 public:
  explicit RawStandardOutput(ConsoleApi& api) : api_(api) {}
  std::expected<void, IoError> write_all(std::string_view text) override;

 private:
  ConsoleApi& api_;
  Utf8Carry carry_;
};

}  // namespace quobble::platform::windows
