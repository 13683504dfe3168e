// Names for code addresses, for the backtrace: the one symbolizer of the
// system being built for, each answering the same question in the same
// form. Linux reads the ELF file mapped at an address (linux/symbolizer.*);
// macOS asks the loader and checks its answer against the image's list of
// function starts (macos/symbolizer.*).
#pragma once

#include "platform/posix/frame_symbol.hpp"

#if defined(__APPLE__)
#include "platform/macos/symbolizer.hpp"
namespace quobble::platform::posix {
using Symbolizer = darwin::Symbolizer;
}
#else
#include "platform/linux/symbolizer.hpp"
namespace quobble::platform::posix {
using Symbolizer = elf::Symbolizer;
}
#endif
