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

TEST(InterpreterBuild, ReleasesAreComparedByTheirVersionText) {
  const struct {
    const char* version;
    int major;
    int minor;
    bool at_least;
  } cases[] = {
      {"3.13.0 (main, Oct  8 2024, 08:51:28) [GCC 12.2.0]", 3, 13, true},
      {"3.13.0 experimental free-threading build (main, Oct  8 2024) [GCC 12.2.0]", 3, 13, true},
      {"3.15.0a1 (main, Oct 14 2025, 00:00:00) [Clang 19.1.7]", 3, 13, true},
      {"3.12.1 (main, Dec 14 2026, 20:00:00) [GCC 12.2.0]", 3, 13, false},
      // Numbers, not text: 3.9 is older than 3.13, and 3.100 newer.
      {"3.9.18 (main, Dec 14 2026, 20:00:00) [GCC 12.2.0]", 3, 13, false},
      {"3.100.0 (main)", 3, 13, true},
      {"4.0.0 (main)", 3, 13, true},
      {"2.7.18 (default, Dec 14 2026, 20:00:00)", 3, 0, false},
      {"3.6.15 (default, Dec 14 2026, 20:00:00) \n[GCC 12.2.0]", 3, 6, true},
      // Digits without end stay a number too large for any release.
      {"3.99999999999999999999 (main)", 3, 13, true},
      {"3 (main)", 3, 0, false},
      {"3. (main)", 3, 0, false},
      {".13 (main)", 0, 0, false},
      {"", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(is_release_at_least(c.version, c.major, c.minor), c.at_least);
  }
}

}  // namespace
}  // namespace quobble::binding
