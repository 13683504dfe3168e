// What a symbolizer (platform/symbolizer.hpp) says of an address.
#pragma once

#include <cstdint>
#include <optional>

namespace quobble::platform {

// What a symbolizer knows of a code address: the symbol name of the
// function whose code holds it, as the object file spells it (mangled or
// not), and the loaded object (program or library) that holds it. Either is
// null where it is not known; a name is given only when it is surely the
// right one. `offset` is where the address lies in the object, counted from
// where the object is loaded, from a symbolizer whose frames must be found
// again by object and offset (Windows: a stripped module has no names, and
// the unstripped file of the same build names the function at that
// offset).
struct FrameSymbol {
  const char* function = nullptr;
  const char* object = nullptr;
  std::optional<std::uintptr_t> offset;
};

}  // namespace quobble::platform
