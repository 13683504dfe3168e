# Which compilers the configure check refuses, by CMake's compiler id and
# version, including those this machine does not have (Apple's carry
# Xcode's numbers). Run with `cmake -P`; fails with the cases that disagree.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/compiler_versions.cmake)

# id, version as CMake reports it, whether refused
set(cases
  "GNU|11.4.0|TRUE"
  "GNU|12.2.0|FALSE"
  "GNU|14.2.0|FALSE"
  "Clang|15.0.7|TRUE"
  "Clang|16.0.0|FALSE"
  "Clang|19.1.7|FALSE"
  # Xcode 14.3.1
  "AppleClang|14.0.3.14030022|TRUE"
  # Xcode 13.4
  "AppleClang|13.1.6.13160021|TRUE"
  # Xcode 15.0
  "AppleClang|15.0.0.15000040|FALSE"
  # Xcode 16.2
  "AppleClang|16.0.0.16000026|FALSE"
  # An id the table does not know is left to the sources.
  "Intel|2021.9.0|FALSE")
set(wrong "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 id)
  list(GET fields 1 version)
  list(GET fields 2 expected)
  quobble_compiler_too_old("${id}" "${version}" refused)
  if(NOT refused STREQUAL expected)
    string(APPEND wrong "\n  ${id} ${version}: refused is ${refused}, expected ${expected}")
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "the compiler check disagrees:${wrong}")
endif()
message(STATUS "all compiler versions judged as expected")
