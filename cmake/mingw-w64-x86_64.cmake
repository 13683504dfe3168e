# Cross-compiles for Windows x64 with mingw-w64's g++ (the posix thread
# model, which has std::thread and std::mutex). On Debian:
#   apt-get install g++-mingw-w64-x86-64-posix
# Use: cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUOBBLE_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
