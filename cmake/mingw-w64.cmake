# What the mingw-w64 toolchain files share: the posix thread model's
# compilers (std::thread and std::mutex) of the triple that
# QUOBBLE_MINGW_TRIPLE names, and the target's own tree for libraries and
# headers, while programs run on the build machine. The file that includes
# this sets CMAKE_SYSTEM_PROCESSOR and QUOBBLE_MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)

set(QUOBBLE_TOOL_PREFIX "${QUOBBLE_MINGW_TRIPLE}-" CACHE STRING "Prefix of the cross tools (dlltool, objdump)")
set(CMAKE_C_COMPILER ${QUOBBLE_TOOL_PREFIX}gcc-posix)
set(CMAKE_CXX_COMPILER ${QUOBBLE_TOOL_PREFIX}g++-posix)
set(CMAKE_RC_COMPILER ${QUOBBLE_TOOL_PREFIX}windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUOBBLE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
