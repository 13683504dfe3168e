#include <dlfcn.h>
#include <mach-o/loader.h>

#include <cstring>
#include <span>

#include "platform/macos/symbolizer.hpp"

namespace quobble::platform::darwin {
namespace {

// The function starts of the image whose Mach-O header is loaded at
// `header`, read from its __LINKEDIT segment where the loader mapped it; or
// nothing.
std::span<const unsigned char> function_starts(const void* header) noexcept {
  const auto* image = static_cast<const mach_header_64*>(header);
  if (image->magic != MH_MAGIC_64) return {};
  const auto* command = reinterpret_cast<const unsigned char*>(image + 1);
  const segment_command_64* text = nullptr;
  const segment_command_64* linkedit = nullptr;
  const linkedit_data_command* starts = nullptr;
  for (std::uint32_t i = 0; i < image->ncmds; ++i) {
    load_command load;
    std::memcpy(&load, command, sizeof load);
    if (load.cmd == LC_SEGMENT_64) {
      const auto* segment = reinterpret_cast<const segment_command_64*>(command);
      if (std::strncmp(segment->segname, SEG_TEXT, sizeof segment->segname) == 0) text = segment;
      if (std::strncmp(segment->segname, SEG_LINKEDIT, sizeof segment->segname) == 0) linkedit = segment;
    } else if (load.cmd == LC_FUNCTION_STARTS) {
      starts = reinterpret_cast<const linkedit_data_command*>(command);
    }
    command += load.cmdsize;
  }
  if (text == nullptr || linkedit == nullptr || starts == nullptr || starts->dataoff < linkedit->fileoff ||
      starts->dataoff + std::uint64_t{starts->datasize} > linkedit->fileoff + linkedit->filesize) {
    return {};
  }
  // The loader moved the whole image by one amount: where its header is
  // now, less where __TEXT (which begins with the header) was linked.
  const std::uintptr_t slide = reinterpret_cast<std::uintptr_t>(header) - text->vmaddr;
  const std::uintptr_t data = slide + linkedit->vmaddr + (starts->dataoff - linkedit->fileoff);
  return {reinterpret_cast<const unsigned char*>(data), starts->datasize};
}

}  // namespace

FrameSymbol Symbolizer::name(std::uintptr_t address) noexcept {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(address), &info) == 0) return {};
  FrameSymbol symbol;
  symbol.object = info.dli_fname;
  if (info.dli_sname == nullptr || info.dli_saddr == nullptr || info.dli_fbase == nullptr) return symbol;
  // dladdr gives the nearest symbol at or before the address; the function
  // that holds the address may be another, without a symbol of its own (the
  // module's, from a stripped file). The name is given only when the list
  // of function starts shows none in between.
  const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  const auto start = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
  if (start < base || address < start) return symbol;
  if (in_function_at(function_starts(info.dli_fbase), start - base, address - base)) {
    symbol.function = info.dli_sname;
  }
  return symbol;
}

}  // namespace quobble::platform::darwin
