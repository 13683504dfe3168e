# The C++ compilers that build quobble: g++ 12 or later, clang++ 16 or later
# (with GCC's libstdc++ or with libc++), and zig 0.11's clang for the wheels.
# Older ones lack C++23 library parts the sources use (<expected>,
# std::source_location, std::unreachable), and stop here with one sentence
# rather than with pages of errors.
set(_quobble_compiler "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} (${CMAKE_CXX_COMPILER})")
if((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 12)
   OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16))
  message(FATAL_ERROR "quobble needs g++ 12 or later or clang++ 16 or later, not ${_quobble_compiler}: "
                      "name another with CXX=<compiler> (on Debian and Ubuntu: apt-get install g++).")
endif()

# libstdc++ 12 offers <expected> only when __cpp_concepts is 202002L. Clang 16
# has what that needs (conditionally trivial special members, P0848) but still
# announces 201907L.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckCXXSymbolExists)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_symbol_exists(__GLIBCXX__ cstddef QUOBBLE_LIBSTDCXX)
  unset(CMAKE_REQUIRED_QUIET)
  if(QUOBBLE_LIBSTDCXX)
    add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
  endif()
endif()
