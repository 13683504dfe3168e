// Errors of the raw streams and of the entropy source.
#pragma once

#include <string_view>

#include "platform/memory.hpp"

namespace quobble::platform {

class IoError {
 public:
  // An error that the operating system reported with `code`.
  static IoError from_os(int code);
  // Bytes that were not valid text; `message` says which.
  static IoError invalid_data(Text message);
  // A write that the system reported as successful but that took no bytes;
  // repeating it could go on for ever.
  static IoError write_zero();

  // The structured form, for instance
  //   Os { code: 5, kind: Uncategorized, message: "Input/output error" }
  //   Error { kind: InvalidData, message: "stream did not contain valid UTF-8" }
  Text describe() const;
  // The plain form: "No space left on device (os error 28)", or the message.
  Text display() const;

  bool is_os_error() const noexcept { return is_os_; }
  int code() const noexcept { return code_; }
  std::string_view kind() const noexcept { return kind_; }
  const Text& message() const noexcept { return message_; }

 private:
  IoError(bool is_os, int code, std::string_view kind, Text message)
      : is_os_(is_os), code_(code), kind_(kind), message_(std::move(message)) {}

  bool is_os_;
  int code_;
  std::string_view kind_;
  Text message_;
};

inline constexpr std::string_view write_zero_message = "the stream accepted no bytes";
inline constexpr std::string_view invalid_utf8_message = "stream did not contain valid UTF-8";

// The category name of an operating-system error code (NotFound,
// PermissionDenied, ...; Uncategorized for codes without a category).
std::string_view os_error_kind(int code) noexcept;

// The system's text for an error code, trailing white space removed.
Text os_error_message(int code);

}  // namespace quobble::platform
