#include "platform/macos/function_starts.hpp"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

namespace quobble::platform::darwin {
namespace {

// Lists of function starts as the linker writes them: ULEB128 deltas, the
// first from the start of __TEXT, ended by 0.
TEST(FunctionStarts, AddressInTheSymbolsOwnFunction) {
  // Starts at 0x1000, 0x1040, 0x1100 and 0x1180: the deltas 0x1000 (0x80
  // 0x20), 0x40, 0xc0 (0xc0 0x01) and 0x80 (0x80 0x01).
  const std::vector<unsigned char> starts = {0x80, 0x20, 0x40, 0xc0, 0x01, 0x80, 0x01, 0x00};
  const struct {
    std::uint64_t symbol;
    std::uint64_t address;
    bool in_function;
  } cases[] = {
      {0x1000, 0x1000, true},   // the first instruction
      {0x1000, 0x103f, true},   // the last byte before the next start
      {0x1000, 0x1040, false},  // the next function's first byte
      {0x1000, 0x1100, false},  // two functions further on
      {0x1040, 0x10ff, true},
      {0x1180, 0x2000, true},  // the last function: its end is not listed
      {0x1020, 0x1030, false}, // a symbol that starts no function
      {0x1040, 0x1000, false}, // an address before the symbol
      {0x0800, 0x0900, false}, // before every function
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.symbol << " " << c.address);
    EXPECT_EQ(in_function_at(starts, c.symbol, c.address), c.in_function);
  }
}

TEST(FunctionStarts, ListsThatEndEarlyOrAreCut) {
  const struct {
    std::vector<unsigned char> starts;
    bool in_function;
  } cases[] = {
      {{0x80, 0x20, 0x40, 0x00}, false},           // 0x1000, 0x1040, then the end: 0x1040 is a start
      {{0x80, 0x20, 0x00, 0x40}, true},            // ended before 0x1040: what follows the 0 is padding
      {{0x80, 0x20}, true},                        // no 0 at the end: the data's end ends it
      {{0x80, 0x20, 0x80}, false},                 // cut in the middle of a number
      {{}, false},                                 // no list: no start is known
      {{0x80, 0x20, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, true},  // a delta past 64 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.starts));
    EXPECT_EQ(in_function_at(c.starts, 0x1000, 0x1050), c.in_function);
  }
}

}  // namespace
}  // namespace quobble::platform::darwin
