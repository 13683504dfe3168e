#include "binding/interpreter_build.hpp"

#include <gtest/gtest.h>

namespace quobble::binding {
namespace {

TEST(InterpreterBuild, FreeThreadedBuildsAreToldByTheirVersionText) {
  const struct {
    const char* version;
    bool free_threaded;
  } cases[] = {
      {"3.13.0 experimental free-threading build (main, Oct  8 2024, 08:51:28) [GCC 12.2.0]", true},
      {"3.14.0 free-threading build (main, Oct  7 2025, 10:00:00) [GCC 14.2.0]", true},
      {"3.15.0a1 free-threading build (main, Oct 14 2025, 00:00:00) [Clang 19.1.7]", true},
      {"3.11.2 (main, Mar 13 2023, 12:18:29) [GCC 12.2.0]", false},
      {"3.13.0 (main, Oct  8 2024, 08:51:28) [GCC 12.2.0]", false},
      {"3.6.15 (default, Dec 14 2026, 20:00:00) \n[GCC 12.2.0]", false},
      // Words after the parenthesis belong to the compiler, not the build.
      {"3.14.0 (main, Oct  7 2025) [a compiler with free-threading build support]", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(is_free_threaded_version(c.version), c.free_threaded);
  }
}

}  // namespace
}  // namespace quobble::binding
