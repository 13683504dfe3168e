#include "platform/io_error.hpp"

namespace quobble::platform {

IoError IoError::from_os(int code) {
  return IoError(true, code, os_error_kind(code), os_error_message(code));
}

IoError IoError::invalid_data(std::string message) {
  return IoError(false, 0, "InvalidData", std::move(message));
}

std::string IoError::describe() const {
  std::string text;
  if (is_os_) {
    text = "Os { code: ";
    text += std::to_string(code_);
    text += ", kind: ";
  } else {
    text = "Error { kind: ";
  }
  text += kind_;
  text += ", message: \"";
  text += message_;
  text += "\" }";
  return text;
}

std::string IoError::display() const {
  if (!is_os_) return message_;
  return message_ + " (os error " + std::to_string(code_) + ")";
}

}  // namespace quobble::platform
