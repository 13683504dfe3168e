// Names for code addresses, for the backtrace: the one symbolizer of the
// system being built for, each answering the same question in the same
// form (`FrameSymbol name(std::uintptr_t address)`) and none printing
// anything. Linux reads the ELF file mapped at an address
// (linux/symbolizer.*); macOS asks the loader and checks its answer against
// the image's list of function starts (macos/symbolizer.*); Windows asks
// DbgHelp (windows/symbolizer.*).
#pragma once

#include "platform/frame_symbol.hpp"

#if defined(_WIN32)
#include "platform/windows/symbolizer.hpp"
namespace quobble::platform {
using Symbolizer = windows::Symbolizer;
}
#elif defined(__APPLE__)
#include "platform/macos/symbolizer.hpp"
namespace quobble::platform {
using Symbolizer = darwin::Symbolizer;
}
#else
#include "platform/linux/symbolizer.hpp"
namespace quobble::platform {
using Symbolizer = elf::Symbolizer;
}
#endif
