#include "platform/python_function.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

namespace quobble::platform {
namespace {

// The lookup searches the process's global scope, which holds the C
// library here as it holds the interpreter inside CPython.
TEST(PythonFunction, FindsAFunctionOfTheProcessByName) {
#ifdef QUOBBLE_STATIC_TEST_PROGRAM
  // The musl build's tests are one static program, without a loader and so
  // without a global scope to search; the module itself is always loaded.
  GTEST_SKIP() << "a static program has no loader to ask";
#endif
  const auto found = reinterpret_cast<pid_t (*)()>(python_function("getpid"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found(), ::getpid());
}

TEST(PythonFunction, NothingWhereTheProcessHasNoSuchFunction) {
  // This program holds no interpreter: as in a CPython that lacks them.
  EXPECT_EQ(python_function("PyInterpreterState_Get"), nullptr);
  EXPECT_EQ(python_function("PyInterpreterState_GetID"), nullptr);
  EXPECT_EQ(python_function("quobble_no_such_function"), nullptr);
}

}  // namespace
}  // namespace quobble::platform
