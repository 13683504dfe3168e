# The oldest compiler of each kind that builds quobble, by CMake's compiler
# id. Kept apart from the check in compiler.cmake so that the table can be
# tested with `cmake -P` for compilers this machine does not have.
#
# AppleClang carries Xcode's version numbers, not LLVM's. Its libc++ decides:
# <expected> and a usable std::source_location (libc++ turns it off for
# AppleClang 14.0.3 and older, whose __builtin_source_location is broken)
# come with Xcode 15's libc++, the headers of the libc++ 17 era, the first
# that supports only AppleClang 15 and later.
set(QUOBBLE_OLDEST_GNU 12)
set(QUOBBLE_OLDEST_CLANG 16)
set(QUOBBLE_OLDEST_APPLECLANG 15)

# Sets `result` to TRUE when the compiler `id` (CMAKE_CXX_COMPILER_ID) of
# `version` is older than quobble can be built with, else to FALSE. Other ids
# pass here: zig's clang reports Clang, and the rest fail on the sources.
function(quobble_compiler_too_old id version result)
  set(too_old FALSE)
  if((id STREQUAL "GNU" AND version VERSION_LESS QUOBBLE_OLDEST_GNU)
     OR (id STREQUAL "Clang" AND version VERSION_LESS QUOBBLE_OLDEST_CLANG)
     OR (id STREQUAL "AppleClang" AND version VERSION_LESS QUOBBLE_OLDEST_APPLECLANG))
    set(too_old TRUE)
  endif()
  set(${result} ${too_old} PARENT_SCOPE)
endfunction()
