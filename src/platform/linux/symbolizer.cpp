#include "platform/linux/symbolizer.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/integer_text.hpp"
#include "platform/posix/system_call.hpp"

namespace quobble::platform::elf {

std::span<const unsigned char> build_id_in(std::span<const unsigned char> notes, std::uint64_t alignment) {
  const std::uint64_t align = alignment == 8 ? 8 : 4;
  const auto padded = [align](std::uint64_t size) { return (size + align - 1) / align * align; };
  while (notes.size() >= sizeof(ElfW(Nhdr))) {
    ElfW(Nhdr) note;
    std::memcpy(&note, notes.data(), sizeof note);
    // As the loader reads notes: the name follows the header, and the
    // description starts at the next multiple of the alignment after both
    // (for 8, that is not the header plus the name padded on its own).
    const std::uint64_t description = padded(sizeof note + note.n_namesz);
    if (description > notes.size() || note.n_descsz > notes.size() - description) return {};
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == sizeof "GNU" &&
        std::memcmp(notes.data() + sizeof note, "GNU", sizeof "GNU") == 0) {
      return notes.subspan(static_cast<std::size_t>(description), note.n_descsz);
    }
    // The last note of a segment may go without the padding after it.
    const std::uint64_t next = description + padded(note.n_descsz);
    if (next >= notes.size()) return {};
    notes = notes.subspan(static_cast<std::size_t>(next));
  }
  return {};
}

namespace {

// The loaded object (program or shared library) that holds an address:
// the name the loader knows it by, the offset the loader added to its
// addresses, and its GNU build-id as loaded, if it has one.
struct LoadedObject {
  std::uintptr_t address = 0;
  const ElfW(Phdr) * headers = nullptr;
  const char* path = nullptr;
  std::uintptr_t bias = 0;
  std::span<const unsigned char> build_id;
};

int find_loaded_object(dl_phdr_info* info, std::size_t, void* data) {
  auto* object = static_cast<LoadedObject*>(data);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (object->address - start < segment.p_memsz) {
      object->headers = info->dlpi_phdr;
      // The loader names the program itself with the empty text.
      object->path = info->dlpi_name[0] == '\0' ? "/proc/self/exe" : info->dlpi_name;
      object->bias = info->dlpi_addr;
      for (ElfW(Half) j = 0; j < info->dlpi_phnum && object->build_id.empty(); ++j) {
        const ElfW(Phdr)& notes = info->dlpi_phdr[j];
        if (notes.p_type != PT_NOTE) continue;
        const auto* bytes = reinterpret_cast<const unsigned char*>(info->dlpi_addr + notes.p_vaddr);
        object->build_id = build_id_in({bytes, static_cast<std::size_t>(notes.p_memsz)}, notes.p_align);
      }
      return 1;
    }
  }
  return 0;
}

// The `count` records of type T at `offset` in `image`, or nothing when
// they do not lie wholly inside it.
template <typename T>
std::span<const T> records_at(std::span<const unsigned char> image, std::uint64_t offset,
                              std::uint64_t count) {
  if (offset > image.size() || count > (image.size() - offset) / sizeof(T)) return {};
  if (reinterpret_cast<std::uintptr_t>(image.data() + offset) % alignof(T) != 0) return {};
  return {reinterpret_cast<const T*>(image.data() + offset), static_cast<std::size_t>(count)};
}

// The contents of the GNU build-id note of the ELF file `image`, or nothing.
std::span<const unsigned char> build_id_of_file(std::span<const unsigned char> image) {
  const auto header = records_at<ElfW(Ehdr)>(image, 0, 1);
  if (header.empty() || std::memcmp(header[0].e_ident, ELFMAG, SELFMAG) != 0 ||
      header[0].e_phentsize != sizeof(ElfW(Phdr))) {
    return {};
  }
  for (const ElfW(Phdr) & notes : records_at<ElfW(Phdr)>(image, header[0].e_phoff, header[0].e_phnum)) {
    if (notes.p_type != PT_NOTE) continue;
    const auto build_id =
        build_id_in(records_at<unsigned char>(image, notes.p_offset, notes.p_filesz), notes.p_align);
    if (!build_id.empty()) return build_id;
  }
  return {};
}

// One line of /proc/self/maps: a range of addresses, and the file mapped
// there as the kernel names it now (after renames; with " (deleted)" added
// once it is unlinked), with its device and inode.
struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  dev_t device = 0;
  ino_t inode = 0;
  char path[PATH_MAX] = "";
};

// Reads the number in base `base` at `cursor`, and then the character
// `separator` unless it is '\0'.
bool read_field(const char*& cursor, const char* end, int base, std::uint64_t& value, char separator) {
  const char* start = cursor;
  value = 0;
  for (; cursor != end; ++cursor) {
    const char c = *cursor;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : base;
    if (digit >= base) break;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  if (cursor == start) return false;
  if (separator == '\0') return true;
  if (cursor == end || *cursor != separator) return false;
  ++cursor;
  return true;
}

// Whether the line [line, end) of /proc/self/maps holds `address`; if so it
// fills `mapping` from it.
bool parse_mapping(const char* line, const char* end, std::uintptr_t address, Mapping& mapping) {
  std::uint64_t start = 0, stop = 0, unused = 0, major = 0, minor = 0, inode = 0;
  const char* cursor = line;
  if (!read_field(cursor, end, 16, start, '-') || !read_field(cursor, end, 16, stop, ' ')) return false;
  if (address < start || address >= stop) return false;
  cursor = static_cast<const char*>(std::memchr(cursor, ' ', static_cast<std::size_t>(end - cursor)));
  if (cursor == nullptr) return false;
  ++cursor;
  if (!read_field(cursor, end, 16, unused, ' ') || !read_field(cursor, end, 16, major, ':') ||
      !read_field(cursor, end, 16, minor, ' ') || !read_field(cursor, end, 10, inode, '\0')) {
    return false;
  }
  while (cursor != end && *cursor == ' ') ++cursor;
  const auto length = static_cast<std::size_t>(end - cursor);
  if (length >= sizeof mapping.path) return false;
  std::memcpy(mapping.path, cursor, length);
  mapping.path[length] = '\0';
  mapping.start = static_cast<std::uintptr_t>(start);
  mapping.end = static_cast<std::uintptr_t>(stop);
  mapping.device = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
  mapping.inode = static_cast<ino_t>(inode);
  return true;
}

// Finds the mapping that holds `address` in /proc/self/maps, read line by
// line through a buffer on the stack.
bool find_mapping(std::uintptr_t address, Mapping& mapping) noexcept {
  const int fd = posix::retry_interrupted([] { return ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return false;
  char buffer[PATH_MAX + 256];
  std::size_t filled = 0;
  // Whether the start of the buffer is the rest of a line too long to hold.
  bool overlong = false;
  bool found = false;
  while (!found) {
    const ssize_t count =
        posix::retry_interrupted([&] { return ::read(fd, buffer + filled, sizeof buffer - filled); });
    if (count <= 0) break;
    filled += static_cast<std::size_t>(count);
    const char* line = buffer;
    const char* const end = buffer + filled;
    while (const char* newline =
               static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)))) {
      if (!overlong && parse_mapping(line, newline, address, mapping)) {
        found = true;
        break;
      }
      overlong = false;
      line = newline + 1;
    }
    if (line == buffer && filled == sizeof buffer) {
      overlong = true;
      filled = 0;
    } else {
      filled = static_cast<std::size_t>(end - line);
      std::memmove(buffer, line, filled);
    }
  }
  ::close(fd);
  return found;
}

// Opens `path` for reading if it is a regular file, or returns -1. The
// report must never wait on anything outside the process: without
// O_NONBLOCK, opening a FIFO would wait for a writer for ever (and a
// retried EINTR would keep it waiting through Ctrl-C), and a device could
// wait on its hardware. A regular file never blocks on open.
int open_regular_file(const char* path) noexcept {
  const int fd =
      posix::retry_interrupted([&] { return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
  if (fd < 0) return fd;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Maps the file that `object` was loaded from into `file`: the very file
// mapped at the address, not whatever now sits at the loader's path, which
// may since have been replaced, deleted, or (when relative) left behind by
// a change of directory. Maps nothing when that file cannot be found, so
// that a frame goes without a name rather than with a wrong one.
void map_loaded_file(const LoadedObject& object, MappedFile& file) noexcept {
  file.unmap();
  Mapping mapping;
  if (!find_mapping(object.address, mapping)) return;
  // The kernel's link to the mapped file itself; it opens only with
  // CAP_SYS_ADMIN or CAP_CHECKPOINT_RESTORE.
  char link[64] = "/proc/self/map_files/";
  std::size_t length = std::strlen(link);
  const IntegerText start(mapping.start, 16);
  const IntegerText end(mapping.end, 16);
  for (const std::string_view part : {start.view(), std::string_view("-"), end.view()}) {
    part.copy(link + length, part.size());
    length += part.size();
  }
  link[length] = '\0';
  int fd = open_regular_file(link);
  if (fd >= 0) {
    file.map(fd);
    return;
  }
  // Otherwise the file the kernel names, if it is still the same file: the
  // same build-id, or without one, the same device and inode.
  if (mapping.path[0] != '/') return;
  fd = open_regular_file(mapping.path);
  if (fd < 0) return;
  if (object.build_id.empty()) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || status.st_dev != mapping.device || status.st_ino != mapping.inode) {
      ::close(fd);
      return;
    }
    file.map(fd);
    return;
  }
  const auto build_id = build_id_of_file(file.map(fd));
  if (build_id.size() != object.build_id.size() ||
      std::memcmp(build_id.data(), object.build_id.data(), build_id.size()) != 0) {
    file.unmap();
  }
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

}  // namespace

FrameSymbol Symbolizer::name(std::uintptr_t address) noexcept {
  LoadedObject object;
  object.address = address;
  if (dl_iterate_phdr(find_loaded_object, &object) == 0) return {};
  if (object.headers != object_) {
    map_loaded_file(object, file_);
    object_ = object.headers;
  }
  const auto image = file_.bytes();
  const char* name = function_at(image, address - object.bias, SHT_SYMTAB);
  if (name == nullptr) name = function_at(image, address - object.bias, SHT_DYNSYM);
  FrameSymbol symbol;
  symbol.function = name;
  symbol.object = object.path;
  return symbol;
}

}  // namespace quobble::platform::elf
