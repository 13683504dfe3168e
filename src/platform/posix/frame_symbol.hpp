// What a symbolizer (platform/posix/symbolizer.hpp) says of an address.
#pragma once

namespace quobble::platform::posix {

// What a symbolizer knows of an address: the symbol name of the function
// whose code holds it, as the object file spells it (mangled), and the path
// of the loaded object (program or library) that holds it. Either is null
// where it is not known; a name is given only when it is surely the right
// one.
struct FrameSymbol {
  const char* function = nullptr;
  const char* object = nullptr;
};

}  // namespace quobble::platform::posix
