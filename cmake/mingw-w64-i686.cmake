# Cross-compiles for 32-bit Windows (x86) with mingw-w64's g++ (the posix
# thread model, which has std::thread and std::mutex), for the win32
# CPython that python.org still ships. On Debian:
#   apt-get install g++-mingw-w64-i686-posix
# Use: cmake -S . -B build-win32 --toolchain cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QUOBBLE_TOOL_PREFIX "i686-w64-mingw32-" CACHE STRING "Prefix of the cross tools (dlltool, objdump)")
set(CMAKE_C_COMPILER ${QUOBBLE_TOOL_PREFIX}gcc-posix)
set(CMAKE_CXX_COMPILER ${QUOBBLE_TOOL_PREFIX}g++-posix)
set(CMAKE_RC_COMPILER ${QUOBBLE_TOOL_PREFIX}windres)

# Libraries and headers come from the target's own tree only; programs run
# on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
