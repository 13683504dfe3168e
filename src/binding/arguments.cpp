#include "binding/arguments.hpp"

#include <vector>

#include "binding/object_text.hpp"

namespace quobble::binding {
namespace {

Text quoted(std::string_view name) {
  Text text = "'";
  text += name;
  text += '\'';
  return text;
}

// 'a'; 'a' and 'b'; 'x', 'y', and 'z'
Text name_list(const platform::Vector<std::string_view>& names) {
  Text list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() > 2) list += ',';
      list += i + 1 == names.size() ? " and " : " ";
    }
    list += quoted(names[i]);
  }
  return list;
}

Text function_prefix(const ArgumentSpec& signature) {
  Text text(signature.function_name);
  text += "() ";
  return text;
}

PendingError type_error(Text message) { return PendingError::deferred(PyExc_TypeError, std::move(message)); }

}  // namespace

PendingError too_many_positional(const ArgumentSpec& signature, std::size_t given) {
  Text message = function_prefix(signature) + "takes ";
  platform::append_decimal(message, signature.parameters.size()) += " positional arguments but ";
  platform::append_decimal(message, given) += given == 1 ? " was given" : " were given";
  return type_error(std::move(message));
}

PendingError unexpected_keyword(const ArgumentSpec& signature, PyObject* key) {
  return type_error(function_prefix(signature) + "got an unexpected keyword argument " +
                    quoted(object_text(key)));
}

PendingError multiple_values(const ArgumentSpec& signature, std::string_view parameter) {
  return type_error(function_prefix(signature) + "got multiple values for argument " + quoted(parameter));
}

PendingError missing_arguments(const ArgumentSpec& signature, ArgumentSlots slots) {
  platform::Vector<std::string_view> missing;
  for (std::size_t i = 0; i < signature.required; ++i)
    if (!slots[i]) missing.push_back(signature.parameters[i]);
  Text message = function_prefix(signature) + "missing ";
  platform::append_decimal(message, missing.size()) += " required positional ";
  message += missing.size() == 1 ? "argument: " : "arguments: ";
  message += name_list(missing);
  return type_error(std::move(message));
}

PendingError unencodable_keyword(const ArgumentSpec& signature, PyObject* key) {
  // A name that UTF-8 cannot carry (a lone surrogate) matches no parameter.
  (void)PendingError::take();
  return unexpected_keyword(signature, key);
}

PendingError argument_error(std::string_view parameter, PendingError error) {
  TakenError original = std::move(error).normalize();
  if (original.type.get() != PyExc_TypeError) return PendingError::taken(std::move(original));

  Text message = "argument '";
  message += parameter;
  message += "': ";
  message += object_text(original.value.get());
  TakenError replacement = PendingError::deferred(PyExc_TypeError, std::move(message)).normalize();
  // SetCause takes over the reference from GetCause, and also sets
  // __suppress_context__, so the old error does not show as the context.
  PyException_SetCause(replacement.value.get(), PyException_GetCause(original.value.get()));
  return PendingError::taken(std::move(replacement));
}

}  // namespace quobble::binding
