#include "platform/io_error.hpp"

namespace quobble::platform {

IoError IoError::from_os(int code) {
  return IoError(true, code, os_error_kind(code), os_error_message(code));
}

IoError IoError::invalid_data(Text message) { return IoError(false, 0, "InvalidData", std::move(message)); }

IoError IoError::write_zero() { return IoError(false, 0, "WriteZero", Text(write_zero_message)); }

Text IoError::describe() const {
  Text text;
  if (is_os_) {
    text = "Os { code: ";
    append_decimal(text, code_);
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

Text IoError::display() const {
  if (!is_os_) return message_;
  Text text = message_;
  text += " (os error ";
  append_decimal(text, code_);
  text += ')';
  return text;
}

}  // namespace quobble::platform
