# Cross-compiles for 32-bit Windows (x86) with mingw-w64's g++ (the posix
# thread model, which has std::thread and std::mutex), for the win32
# CPython that python.org still ships. On Debian:
#   apt-get install g++-mingw-w64-i686-posix
# Use: cmake -S . -B build-win32 --toolchain cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUOBBLE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
