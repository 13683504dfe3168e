# Builds the module for Linux with glibc 2.17 or later (the manylinux2014
# floor) with zig's clang, whatever glibc this machine has: for x86_64 by
# default, for 64-bit ARM with -DQUOBBLE_ZIG_TARGET=aarch64-linux-gnu.2.17:
#   cmake -S . -B build/manylinux -DCMAKE_TOOLCHAIN_FILE=cmake/zig/toolchain.cmake
# scripts/fetch-zig puts zig where cmake/zig/c++ looks for it.
set(QUOBBLE_ZIG_TARGET "x86_64-linux-gnu.2.17" CACHE STRING
    "zig's target: MACHINE-linux-gnu.2.17 with MACHINE x86_64 or aarch64")
# The compiler checks of the configure step read this file again, in
# projects of their own that see only the variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUOBBLE_ZIG_TARGET)
set(CMAKE_CXX_COMPILER "${CMAKE_CURRENT_LIST_DIR}/c++")
# CMake hands it to clang as --target=..., in compiling and in linking alike;
# cmake/zig/c++ gives it to zig.
set(CMAKE_CXX_COMPILER_TARGET "${QUOBBLE_ZIG_TARGET}")
string(REGEX MATCH "^[^-]+" _quobble_zig_machine "${QUOBBLE_ZIG_TARGET}")
if(NOT _quobble_zig_machine STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR "${_quobble_zig_machine}")
endif()
