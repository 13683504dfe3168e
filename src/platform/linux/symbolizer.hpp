// Linux's symbolizer: function names for code addresses, read from the ELF
// file that is mapped at each address (found through /proc): the module
// exports nothing but its entry point, so the names of its own functions are
// only in the file's full symbol table, never in the loader's view of it.
// Included through platform/symbolizer.hpp, which picks the system's.
#pragma once

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <span>

#include "platform/frame_symbol.hpp"

namespace quobble::platform::elf {

// A whole file mapped read-only; mapping another file drops the previous
// one. The module exports nothing but its entry point, so the names of its
// own functions are only in the file's full symbol table, never in the
// loader's view of it.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { unmap(); }

  // Maps the file open at `fd`, and closes `fd`.
  std::span<const unsigned char> map(int fd) noexcept {
    unmap();
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0) {
      void* start = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (start != MAP_FAILED)
        bytes_ = {static_cast<const unsigned char*>(start), static_cast<std::size_t>(size)};
    }
    ::close(fd);
    return bytes_;
  }

  void unmap() noexcept {
    if (!bytes_.empty()) ::munmap(const_cast<unsigned char*>(bytes_.data()), bytes_.size());
    bytes_ = {};
  }

  std::span<const unsigned char> bytes() const noexcept { return bytes_; }

 private:
  std::span<const unsigned char> bytes_;
};

// The contents of the GNU build-id note in `notes` (a run of ELF notes,
// each padded to `alignment`: 8 where the segment says so, else 4), or
// nothing; a note that runs past the end of `notes` ends the search.
std::span<const unsigned char> build_id_in(std::span<const unsigned char> notes, std::uint64_t alignment);

class Symbolizer {
 public:
  // The function whose code holds `address`, by its symbol name as the file
  // has it, and the loaded object; either may be missing. The texts stay
  // valid until the next call. Keeps the file of the last object it looked
  // in.
  FrameSymbol name(std::uintptr_t address) noexcept;

 private:
  // The program headers of the loaded object whose file `file_` holds.
  const ElfW(Phdr) * object_ = nullptr;
  MappedFile file_;
};

}  // namespace quobble::platform::elf
