#include "platform/python_function.hpp"

#include <windows.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace quobble::platform {
namespace {

// The stand-in python3.dll, which the build puts in a folder of its own
// next to the test program, so that nothing loads it unasked.
std::wstring stand_in_path() {
  std::array<wchar_t, MAX_PATH> program{};
  const DWORD length = ::GetModuleFileNameW(nullptr, program.data(), MAX_PATH);
  std::wstring path(program.data(), length);
  path.erase(path.find_last_of(L"\\/") + 1);
  return path + L"python3-stand-in\\python3.dll";
}

TEST(Python3Dll, NothingIsFoundWhereNoPython3DllIsLoaded) {
  ASSERT_EQ(::GetModuleHandleW(L"python3.dll"), nullptr);
  EXPECT_EQ(python_function("PyModule_GetNameObject"), nullptr);
}

TEST(Python3Dll, FindsWhatTheLoadedPython3DllExportsAndNothingElse) {
  const HMODULE library = ::LoadLibraryW(stand_in_path().c_str());
  ASSERT_NE(library, nullptr) << "error " << ::GetLastError();
  const auto echo = reinterpret_cast<void* (*)(void*)>(python_function("PyModule_GetNameObject"));
  ASSERT_NE(echo, nullptr);
  int marker = 0;
  EXPECT_EQ(echo(&marker), &marker);
  EXPECT_EQ(python_function("PyModule_Create2"), nullptr);
  ::FreeLibrary(library);
}

}  // namespace
}  // namespace quobble::platform
