# Cross-compiles for IBM Z (s390x, big-endian) with Debian's cross g++, for
# the tests in a Debian 12 s390x root (scripts/debian-root s390x): zig 0.11
# cannot build for s390x (its linker, LLVM 16's lld, has no SystemZ ELF
# emulation, and its glibc sources for s390x do not compile), so this build
# is the one that runs the module big-endian here. It links against the
# glibc of Debian 12, not the 2.17 of manylinux2014. On Debian:
#   apt-get install g++-s390x-linux-gnu
# Use: cmake -S . -B build/s390x --toolchain cmake/gcc-s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
# z196 (arch9), the oldest machine that the s390x distributions of
# manylinux2014 run on: RHEL 7 and CentOS 7 build for it, as Debian 12 does.
set(CMAKE_CXX_FLAGS_INIT "-march=z196")

set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
