# Builds the module for x86_64 Linux with glibc 2.17 or later (the
# manylinux2014 floor) with zig's clang, whatever glibc this machine has:
#   cmake -S . -B build/manylinux -DCMAKE_TOOLCHAIN_FILE=cmake/zig/toolchain.cmake
# scripts/fetch-zig puts zig where cmake/zig/c++ looks for it.
set(CMAKE_CXX_COMPILER "${CMAKE_CURRENT_LIST_DIR}/c++")
