// Binding a call's arguments to parameters, and converting them.
//
// The success path is inline and allocates nothing but the transient UTF-8
// form of keyword names; every message is built out of line, on failure.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "binding/error.hpp"

namespace quobble::binding {

// What binding needs to know of a function's parameters. Every parameter may
// be passed by position or by keyword; the first `required` must be given.
struct ArgumentSpec {
  std::string_view function_name;
  std::span<const std::string_view> parameters;
  std::size_t required;
};

// One strong reference per parameter, empty while nothing is bound to it.
// Strong, because converting one argument can run Python code (__index__)
// that empties the caller's keyword dictionary and frees what it held.
using ArgumentSlots = std::span<Owned>;

[[gnu::cold]] PendingError too_many_positional(const ArgumentSpec& signature, std::size_t given);
[[gnu::cold]] PendingError unexpected_keyword(const ArgumentSpec& signature, PyObject* key);
// For a keyword whose UTF-8 form could not be made: drops that error.
[[gnu::cold]] PendingError unencodable_keyword(const ArgumentSpec& signature, PyObject* key);
[[gnu::cold]] PendingError multiple_values(const ArgumentSpec& signature, std::string_view parameter);
[[gnu::cold]] PendingError missing_arguments(const ArgumentSpec& signature, ArgumentSlots slots);

// Parameter names are a few bytes long: a byte loop that the compiler can
// unroll against the constant names, where string_view's == calls memcmp.
inline bool same_bytes(std::string_view left, std::string_view right) noexcept {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i)
    if (left[i] != right[i]) return false;
  return true;
}

// Binds the keyword dictionary; the caller has placed positional arguments.
// Inlined into each entry function, where the parameter names are constants
// and the scan over them compiles down to a few byte comparisons.
[[gnu::always_inline]] inline Result<void> bind_keywords(const ArgumentSpec& signature, PyObject* keywords,
                                                         ArgumentSlots slots) {
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(keywords, &position, &key, &value)) {
    if (!has_type_flag(key, Py_TPFLAGS_UNICODE_SUBCLASS)) [[unlikely]]
      return std::unexpected(unexpected_keyword(signature, key));
    const Owned utf8 = Owned::steal(PyUnicode_AsUTF8String(key));
    if (!utf8) [[unlikely]]
      return std::unexpected(unencodable_keyword(signature, key));
    char* data = nullptr;
    Py_ssize_t size = 0;
    PyBytes_AsStringAndSize(utf8.get(), &data, &size);
    const std::string_view name(data, static_cast<std::size_t>(size));
    std::size_t index = 0;
    while (index < signature.parameters.size() && !same_bytes(signature.parameters[index], name)) ++index;
    if (index == signature.parameters.size()) [[unlikely]]
      return std::unexpected(unexpected_keyword(signature, key));
    if (slots[index]) [[unlikely]]
      return std::unexpected(multiple_values(signature, signature.parameters[index]));
    slots[index] = Owned::borrow(value);
  }
  return {};
}

// Places the argument tuple and keyword dictionary (or null) into `slots`,
// which must start empty and have one entry per parameter. Checks run in
// CPython's order: too many positional arguments, then each keyword in the
// caller's order, then missing arguments.
[[gnu::always_inline]] inline Result<void> bind_arguments(const ArgumentSpec& signature, PyObject* positional,
                                                          PyObject* keywords, ArgumentSlots slots) {
  const auto given = static_cast<std::size_t>(PyTuple_Size(positional));
  const std::size_t count = signature.parameters.size();
  const std::size_t placed = given < count ? given : count;
  for (std::size_t i = 0; i < placed; ++i)
    slots[i] = Owned::borrow(PyTuple_GetItem(positional, static_cast<Py_ssize_t>(i)));
  if (given > count) [[unlikely]]
    return std::unexpected(too_many_positional(signature, given));
  if (keywords != nullptr) {
    if (Result<void> bound = bind_keywords(signature, keywords, slots); !bound) [[unlikely]]
      return bound;
  }
  if (given < signature.required) {
    for (std::size_t i = given; i < signature.required; ++i)
      if (!slots[i]) [[unlikely]]
        return std::unexpected(missing_arguments(signature, slots));
  }
  return {};
}

// PyLong_AsUnsignedLongLong goes through the interpreter's generic byte-array
// conversion for any int of 2**30 or more; where unsigned long has 64 bits,
// PyLong_AsUnsignedLong gives the same values with a plain digit loop. Its
// error messages differ, so a failed conversion is repeated with
// PyLong_AsUnsignedLongLong for the interpreter's own OverflowError.
constexpr bool long_is_64_bits = sizeof(unsigned long) == sizeof(unsigned long long);

// An int (or subclass) to an unsigned 64-bit integer.
[[gnu::always_inline]] inline Result<std::uint64_t> int_to_u64(PyObject* integer) {
  const unsigned long long value =
      long_is_64_bits ? PyLong_AsUnsignedLong(integer) : PyLong_AsUnsignedLongLong(integer);
  // All ones is both the error marker and the largest valid value.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) [[unlikely]] {
    if constexpr (long_is_64_bits) {
      PyErr_Clear();
      (void)PyLong_AsUnsignedLongLong(integer);
    }
    return std::unexpected(PendingError::take_after_failure());
  }
  return static_cast<std::uint64_t>(value);
}

// An int (or subclass) by its value, anything else through __index__, to an
// unsigned 64-bit integer. Values out of range fail with the interpreter's
// OverflowError.
[[gnu::always_inline]] inline Result<std::uint64_t> to_u64(PyObject* object) {
  if (has_type_flag(object, Py_TPFLAGS_LONG_SUBCLASS)) [[likely]]
    return int_to_u64(object);
  const Owned index = Owned::steal(PyNumber_Index(object));
  if (!index) return std::unexpected(PendingError::take_after_failure());
  return int_to_u64(index.get());
}

// The error to report for a failed conversion of `parameter`: a TypeError
// (exactly that class) is replaced by one that names the parameter and keeps
// the old cause; every other exception passes unchanged.
[[gnu::cold]] PendingError argument_error(std::string_view parameter, PendingError error);

}  // namespace quobble::binding
