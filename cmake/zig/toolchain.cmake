# Builds the module with zig's clang for another system than this one: by
# default for Linux with glibc 2.17 or later (the manylinux2014 floor) on
# x86_64, whatever glibc this machine has; with -DQUOBBLE_ZIG_TARGET=
#   aarch64-linux-gnu.2.17             the same for 64-bit ARM
#   arm-linux-gnueabihf.2.17           32-bit ARM (armv7l, hard float)
#   x86-linux-gnu.2.17                 32-bit x86 (i686)
#   powerpc64le-linux-gnu.2.17         64-bit POWER, little-endian
#   x86_64-linux-musl, aarch64-linux-musl   Linux with musl (musllinux)
#   arm-linux-musleabihf, x86-linux-musl    the same for 32-bit ARM and x86
#   (not s390x: zig 0.11's linker, LLVM 16's lld, has no SystemZ ELF, and
#   its glibc for s390x does not compile; cmake/gcc-s390x-linux-gnu.cmake
#   builds for IBM Z with Debian's cross g++ instead)
#   x86_64-macos.11.0, aarch64-macos.11.0  macOS 11 and later (zig 0.11
#                                      has the headers and libSystem of 11 to 13)
#   cmake -S . -B build/manylinux -DCMAKE_TOOLCHAIN_FILE=cmake/zig/toolchain.cmake
# scripts/fetch-zig puts zig where cmake/zig/c++ looks for it.
set(QUOBBLE_ZIG_TARGET "x86_64-linux-gnu.2.17" CACHE STRING
    "zig's target: MACHINE-linux-gnu.2.17 (MACHINE x86_64, aarch64, x86, powerpc64le; arm-linux-gnueabihf.2.17), MACHINE-linux-musl (x86_64, aarch64, x86; arm-linux-musleabihf) or MACHINE-macos.VERSION (x86_64, aarch64)")
# The compiler checks of the configure step read this file again, in
# projects of their own that see only the variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUOBBLE_ZIG_TARGET)
set(CMAKE_CXX_COMPILER "${CMAKE_CURRENT_LIST_DIR}/c++")
# CMake hands it to clang as --target=..., in compiling and in linking alike;
# cmake/zig/c++ gives it to zig.
set(CMAKE_CXX_COMPILER_TARGET "${QUOBBLE_ZIG_TARGET}")
string(REGEX MATCH "^[^-]+" _quobble_zig_machine "${QUOBBLE_ZIG_TARGET}")
if(QUOBBLE_ZIG_TARGET MATCHES "-macos")
  # The deployment target is the version in zig's target, which zig writes
  # into the file (LC_BUILD_VERSION); CMake must add no -mmacosx-version-min
  # or -isysroot of its own: zig brings macOS's headers and libSystem stubs.
  set(CMAKE_SYSTEM_NAME Darwin)
  set(CMAKE_SYSTEM_PROCESSOR "${_quobble_zig_machine}")
  set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
  set(CMAKE_OSX_SYSROOT "/" CACHE PATH "" FORCE)
  set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
  set(CMAKE_AR "${CMAKE_CURRENT_LIST_DIR}/ar" CACHE FILEPATH "" FORCE)
  set(CMAKE_RANLIB "${CMAKE_CURRENT_LIST_DIR}/ranlib" CACHE FILEPATH "" FORCE)
  # CMake insists on naming the tool that rewrites install names; nothing
  # here is installed, so it is never run.
  set(CMAKE_INSTALL_NAME_TOOL "/bin/true" CACHE FILEPATH "" FORCE)
elseif(NOT _quobble_zig_machine STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR "${_quobble_zig_machine}")
endif()
