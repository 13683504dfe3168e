#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#include <unwind.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/posix/system_call.hpp"
#include "platform/process.hpp"

namespace quobble::platform {
namespace {

// A corrupt stack must not keep the report going for ever.
constexpr unsigned max_frames = 256;

void write_text(const char* text) noexcept {
  write_standard_error(std::string_view(text, std::strlen(text)));
}

// The loaded object (program or shared library) that holds an address: the
// file it came from and the offset the loader added to its addresses.
struct LoadedObject {
  std::uintptr_t address = 0;
  const char* path = nullptr;
  std::uintptr_t bias = 0;
};

int find_loaded_object(dl_phdr_info* info, std::size_t, void* data) {
  auto* object = static_cast<LoadedObject*>(data);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (object->address - start < segment.p_memsz) {
      // The loader names the program itself with the empty text.
      object->path = info->dlpi_name[0] == '\0' ? "/proc/self/exe" : info->dlpi_name;
      object->bias = info->dlpi_addr;
      return 1;
    }
  }
  return 0;
}

// A whole file mapped read-only; the mapping of the previous file is
// dropped when another one is opened. The module exports nothing but its
// entry point, so the names of its own functions are only in the file's
// full symbol table, never in the loader's view of it.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { close(); }

  std::span<const unsigned char> open(const char* path) noexcept {
    if (path_ != nullptr && std::strcmp(path, path_) == 0) return bytes_;
    close();
    path_ = path;
    const int fd = posix::retry_interrupted([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return bytes_;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0) {
      void* start = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (start != MAP_FAILED)
        bytes_ = {static_cast<const unsigned char*>(start), static_cast<std::size_t>(size)};
    }
    ::close(fd);
    return bytes_;
  }

 private:
  void close() noexcept {
    if (!bytes_.empty()) ::munmap(const_cast<unsigned char*>(bytes_.data()), bytes_.size());
    bytes_ = {};
    path_ = nullptr;
  }

  const char* path_ = nullptr;
  std::span<const unsigned char> bytes_;
};

// The `count` records of type T at `offset` in `image`, or nothing when
// they do not lie wholly inside it.
template <typename T>
std::span<const T> records_at(std::span<const unsigned char> image, std::uint64_t offset,
                              std::uint64_t count) {
  if (offset > image.size() || count > (image.size() - offset) / sizeof(T)) return {};
  if (reinterpret_cast<std::uintptr_t>(image.data() + offset) % alignof(T) != 0) return {};
  return {reinterpret_cast<const T*>(image.data() + offset), static_cast<std::size_t>(count)};
}

// The name of the function whose code holds `address` (an address as the
// file states it, before relocation), from a symbol table section of type
// `table_type`, or null.
const char* function_at(std::span<const unsigned char> image, std::uintptr_t address, ElfW(Word) table_type) {
  const auto header = records_at<ElfW(Ehdr)>(image, 0, 1);
  if (header.empty() || std::memcmp(header[0].e_ident, ELFMAG, SELFMAG) != 0 ||
      header[0].e_shentsize != sizeof(ElfW(Shdr))) {
    return nullptr;
  }
  const auto sections = records_at<ElfW(Shdr)>(image, header[0].e_shoff, header[0].e_shnum);
  for (const ElfW(Shdr) & table : sections) {
    if (table.sh_type != table_type || table.sh_entsize != sizeof(ElfW(Sym)) ||
        table.sh_link >= sections.size()) {
      continue;
    }
    const ElfW(Shdr)& names = sections[table.sh_link];
    const auto text = records_at<char>(image, names.sh_offset, names.sh_size);
    for (const ElfW(Sym) & symbol :
         records_at<ElfW(Sym)>(image, table.sh_offset, table.sh_size / sizeof(ElfW(Sym)))) {
      if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF) continue;
      if (address - symbol.st_value >= symbol.st_size || symbol.st_name >= text.size()) continue;
      const char* name = text.data() + symbol.st_name;
      if (std::memchr(name, '\0', text.size() - symbol.st_name) != nullptr) return name;
    }
  }
  return nullptr;
}

// A demangled name without its parameter list and the qualifiers after it,
// so that a frame shows `ns::function` as the source spells it.
std::string_view without_parameters(std::string_view name) {
  const std::size_t close = name.rfind(')');
  if (close == std::string_view::npos) return name;
  int depth = 0;
  for (std::size_t i = close + 1; i-- > 0;) {
    if (name[i] == ')') {
      ++depth;
    } else if (name[i] == '(' && --depth == 0) {
      return i == 0 ? name : name.substr(0, i);
    }
  }
  return name;
}

void write_function_name(const char* name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status == 0 && demangled != nullptr) {
    write_standard_error(without_parameters(demangled));
  } else {
    write_text(name);
  }
  std::free(demangled);
}

struct StackWalk {
  // The first frame is that of write_backtrace itself.
  unsigned skip = 1;
  unsigned index = 0;
  MappedFile file;
};

void write_frame(StackWalk& walk, std::uintptr_t address) {
  char number[16];
  std::snprintf(number, sizeof number, "%4u: ", walk.index);
  write_text(number);
  LoadedObject object{address};
  const char* name = nullptr;
  if (dl_iterate_phdr(find_loaded_object, &object) != 0) {
    const auto image = walk.file.open(object.path);
    name = function_at(image, address - object.bias, SHT_SYMTAB);
    if (name == nullptr) name = function_at(image, address - object.bias, SHT_DYNSYM);
  }
  if (name != nullptr) {
    write_function_name(name);
  } else {
    write_text("<unknown>");
    if (object.path != nullptr) {
      write_text(" in ");
      write_text(object.path);
    }
  }
  write_text("\n");
}

_Unwind_Reason_Code on_frame(_Unwind_Context* context, void* data) {
  auto& walk = *static_cast<StackWalk*>(data);
  int before_instruction = 0;
  std::uintptr_t address = _Unwind_GetIPInfo(context, &before_instruction);
  if (address == 0) return _URC_END_OF_STACK;
  if (walk.skip > 0) {
    --walk.skip;
    return _URC_NO_REASON;
  }
  // A return address points just past the call: step back into the call,
  // which may be the last instruction of its function.
  if (before_instruction == 0) --address;
  write_frame(walk, address);
  ++walk.index;
  return walk.index < max_frames ? _URC_NO_REASON : _URC_END_OF_STACK;
}

}  // namespace

void write_standard_error(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written =
        posix::retry_interrupted([&] { return ::write(STDERR_FILENO, text.data(), text.size()); });
    if (written < 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool environment_switch(const char* name) noexcept {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

ProcessId current_process_id() noexcept { return static_cast<ProcessId>(::getpid()); }

void write_backtrace() noexcept {
  write_text("stack backtrace:\n");
  StackWalk walk;
  _Unwind_Backtrace(on_frame, &walk);
}

}  // namespace quobble::platform
