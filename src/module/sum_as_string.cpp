#include <array>

#include "binding/arguments.hpp"
#include "binding/error.hpp"
#include "module/functions.hpp"
#include "platform/integer_text.hpp"

namespace quobble::module {
namespace {

using binding::Owned;
using binding::Result;

constexpr std::array<std::string_view, 2> parameters = {"a", "b"};
constexpr binding::ArgumentSpec signature{"sum_as_string", parameters, 2};

}  // namespace

PyObject* sum_as_string_entry(PyObject*, PyObject* positional, PyObject* keywords) noexcept {
  return binding::call_boundary([&]() -> Result<Owned> {
    std::array<Owned, parameters.size()> slots{};
    if (Result<void> bound = binding::bind_arguments(signature, positional, keywords, slots); !bound)
      return std::unexpected(std::move(bound).error());
    Result<std::uint64_t> a = binding::to_u64(slots[0].get());
    if (!a) return std::unexpected(binding::argument_error(parameters[0], std::move(a).error()));
    Result<std::uint64_t> b = binding::to_u64(slots[1].get());
    if (!b) return std::unexpected(binding::argument_error(parameters[1], std::move(b).error()));

    const platform::IntegerText text(*a + *b);  // wraps modulo 2^64 by definition
    return binding::owned_or_fail(
        PyUnicode_FromStringAndSize(text.view().data(), static_cast<Py_ssize_t>(text.view().size())));
  });
}

}  // namespace quobble::module
