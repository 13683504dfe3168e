# The C++ compilers that build quobble: g++ 12 or later, clang++ 16 or later
# (with GCC's libstdc++ or with libc++), Apple's clang of Xcode 15 or later
# (AppleClang 15) and zig 0.11's clang for the wheels. Older ones lack C++23
# library parts the sources use (<expected>, std::source_location,
# std::unreachable), and stop here with one sentence rather than with pages
# of errors.
include(${CMAKE_CURRENT_LIST_DIR}/compiler_versions.cmake)
set(_quobble_compiler "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} (${CMAKE_CXX_COMPILER})")
quobble_compiler_too_old("${CMAKE_CXX_COMPILER_ID}" "${CMAKE_CXX_COMPILER_VERSION}" _quobble_too_old)
if(_quobble_too_old)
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
