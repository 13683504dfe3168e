# GoogleTest built from its sources with the cross compiler, for the Windows
# build and the aarch64 build (Debian's libgtest-dev ships them in
# /usr/src/googletest).
set(QUOBBLE_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest's source folder")
if(NOT EXISTS "${QUOBBLE_GOOGLETEST_SOURCE_DIR}/googletest/CMakeLists.txt")
  message(FATAL_ERROR "The cross-built unit tests build GoogleTest from its sources, which were not found in "
                      "${QUOBBLE_GOOGLETEST_SOURCE_DIR}. Install them (on Debian: apt-get install libgtest-dev), "
                      "or name their folder with -DQUOBBLE_GOOGLETEST_SOURCE_DIR=<folder>.")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${QUOBBLE_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
# Its headers are not ours: our warnings do not apply to them.
foreach(target IN ITEMS gtest gtest_main)
  get_target_property(_quobble_gtest_includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(${target} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_quobble_gtest_includes}")
endforeach()
