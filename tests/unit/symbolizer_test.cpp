#include "platform/linux/symbolizer.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace quobble::platform::elf {
namespace {

using Bytes = std::vector<unsigned char>;

// One ELF note: its header, `name` and `description`, each followed by
// `name_padding` and `description_padding` zero bytes. The header's fields
// are in this machine's byte order, as in the files its loader reads.
Bytes note(std::uint32_t type, const std::string& name, const Bytes& description, std::size_t name_padding,
           std::size_t description_padding) {
  Bytes bytes;
  for (const std::uint32_t field : {static_cast<std::uint32_t>(name.size()),
                                    static_cast<std::uint32_t>(description.size()), type}) {
    unsigned char stored[sizeof field];
    std::memcpy(stored, &field, sizeof field);
    bytes.insert(bytes.end(), std::begin(stored), std::end(stored));
  }
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.insert(bytes.end(), name_padding, 0);
  bytes.insert(bytes.end(), description.begin(), description.end());
  bytes.insert(bytes.end(), description_padding, 0);
  return bytes;
}

Bytes concatenated(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// The first `length` bytes of `bytes`.
Bytes prefix(Bytes bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

const std::string gnu("GNU\0", 4);
const Bytes id20 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const Bytes id3 = {0xa, 0xb, 0xc};
// A note of another kind that comes first: a name of 6 bytes.
const Bytes abi_tag = note(NT_GNU_ABI_TAG, std::string("Linux\0", 6), {0, 0, 0, 0}, 2, 0);
// .note.gnu.property, as it sits in a segment aligned to 8.
const Bytes property = note(NT_GNU_PROPERTY_TYPE_0, gnu, Bytes(16, 7), 0, 0);

TEST(BuildIdNote, FoundAsTheLoaderReadsNotes) {
  struct Case {
    const char* what;
    Bytes notes;
    std::uint64_t alignment;
    Bytes expected;
  };
  const Case cases[] = {
      {"exactly fills the segment", note(NT_GNU_BUILD_ID, gnu, id20, 0, 0), 4, id20},
      {"padded description", note(NT_GNU_BUILD_ID, gnu, id3, 0, 1), 4, id3},
      {"last note without its padding", note(NT_GNU_BUILD_ID, gnu, id3, 0, 0), 4, id3},
      {"after a note with a padded name", concatenated({abi_tag, note(NT_GNU_BUILD_ID, gnu, id20, 0, 0)}), 4,
       id20},
      {"aligned to 8, after a property note",
       concatenated({property, note(NT_GNU_BUILD_ID, gnu, id20, 0, 4)}), 8, id20},
      {"aligned to 8, exactly filling", note(NT_GNU_BUILD_ID, gnu, id20, 0, 0), 8, id20},
      {"alignment 0 or 1 means 4", concatenated({abi_tag, note(NT_GNU_BUILD_ID, gnu, id3, 0, 1)}), 0, id3},
      {"truncated description", prefix(note(NT_GNU_BUILD_ID, gnu, id20, 0, 0), 35), 4, {}},
      {"truncated header", prefix(note(NT_GNU_BUILD_ID, gnu, id20, 0, 0), 11), 4, {}},
      {"name runs past the end", prefix(note(NT_GNU_BUILD_ID, std::string(40, 'G'), {}, 0, 0), 20), 4, {}},
      {"another owner's note", note(NT_GNU_BUILD_ID, std::string("GNX\0", 4), id20, 0, 0), 4, {}},
      {"name without its NUL", note(NT_GNU_BUILD_ID, "GNU", id20, 1, 0), 4, {}},
      {"another type", note(NT_GNU_ABI_TAG, gnu, id20, 0, 0), 4, {}},
      {"empty", {}, 4, {}},
  };
  for (const Case& c : cases) {
    const auto found = build_id_in(c.notes, c.alignment);
    EXPECT_EQ(Bytes(found.begin(), found.end()), c.expected) << c.what;
  }
}

TEST(BuildIdNote, LengthsNearTheTopOfTheirRange) {
  // Sizes that would wrap around if added up in 32 bits.
  Bytes bytes = note(NT_GNU_BUILD_ID, gnu, id20, 0, 0);
  for (const std::size_t at : {std::size_t{0}, std::size_t{4}}) {
    Bytes huge = bytes;
    for (std::size_t i = 0; i < 4; ++i) huge[at + i] = 0xff;
    const auto found = build_id_in(huge, 4);
    EXPECT_TRUE(found.empty()) << at;
  }
}

#if defined(QUOBBLE_STRIPPED_LIBRARY)
// Whether the ELF file at `path` has a section of type `type`.
bool has_section(const char* path, ElfW(Word) type) {
  std::ifstream file(path, std::ios::binary);
  const Bytes image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ElfW(Ehdr) header;
  if (image.size() < sizeof header) return false;
  std::memcpy(&header, image.data(), sizeof header);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    ElfW(Shdr) section;
    const std::size_t at = header.e_shoff + i * sizeof section;
    if (at + sizeof section > image.size()) return false;
    std::memcpy(&section, image.data() + at, sizeof section);
    if (section.sh_type == type) return true;
  }
  return false;
}

std::uintptr_t callback_return_address = 0;

[[gnu::noinline]] void record_return_address() {
  callback_return_address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
}

TEST(Symbolizer, NamesAFrameOfAStrippedLibraryFromItsDynamicSymbols) {
  ASSERT_FALSE(has_section(QUOBBLE_STRIPPED_LIBRARY, SHT_SYMTAB)) << "the library is not stripped";
  ASSERT_TRUE(has_section(QUOBBLE_STRIPPED_LIBRARY, SHT_DYNSYM));
  void* library = dlopen(QUOBBLE_STRIPPED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto call_through = reinterpret_cast<void (*)(void (*)())>(dlsym(library, "quobble_call_through"));
  ASSERT_NE(call_through, nullptr) << dlerror();
  call_through(record_return_address);
  // The frame of the library's function, as the backtrace looks it up: a
  // byte back from where the callback returns to.
  Symbolizer symbols;
  const FrameSymbol symbol = symbols.name(callback_return_address - 1);
  EXPECT_STREQ(symbol.function, "quobble_call_through");
  EXPECT_STREQ(symbol.object, QUOBBLE_STRIPPED_LIBRARY);
  dlclose(library);
}
#endif

}  // namespace
}  // namespace quobble::platform::elf
