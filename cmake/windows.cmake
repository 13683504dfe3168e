# The module for Windows x64: quobble.pyd, which needs python3.dll (the
# stable-ABI DLL that every CPython 3 for Windows ships) and Windows system
# DLLs, nothing else. Included by CMakeLists.txt when building for Windows.

# The interpreter headers without their pyconfig.h, and ours ahead of them:
# Python.h includes "pyconfig.h", which a compiler looks for first beside
# Python.h, so the Linux one must not be there.
set(QUOBBLE_WINDOWS_HEADERS "${CMAKE_BINARY_DIR}/python-headers")
file(REMOVE_RECURSE "${QUOBBLE_WINDOWS_HEADERS}")
file(COPY "${QUOBBLE_PYTHON_INCLUDE_DIR}/" DESTINATION "${QUOBBLE_WINDOWS_HEADERS}"
     PATTERN "pyconfig.h" EXCLUDE)
target_include_directories(quobble SYSTEM BEFORE PRIVATE
  "${CMAKE_SOURCE_DIR}/cmake/windows" "${QUOBBLE_WINDOWS_HEADERS}")

# The import library for python3.dll, made from the list of the stable-ABI
# names that the module uses (data names marked DATA). A name missing from
# the list fails the link; a versioned python3X.dll is never named. Names
# marked PRIVATE, which the python3.dll of some CPython lacks, stay out of
# the import library, so a direct use fails the link too: the module looks
# them up at run time instead.
find_program(QUOBBLE_DLLTOOL NAMES ${QUOBBLE_TOOL_PREFIX}dlltool dlltool REQUIRED)
set(_quobble_abi_list "${CMAKE_SOURCE_DIR}/cmake/stable_abi.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_quobble_abi_list}")
file(STRINGS "${_quobble_abi_list}" _quobble_abi_names)
set(_quobble_def "LIBRARY python3.dll\nEXPORTS\n")
foreach(name IN LISTS _quobble_abi_names)
  string(APPEND _quobble_def "  ${name}\n")
endforeach()
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/python3.def" CONTENT "${_quobble_def}" @ONLY)
set(QUOBBLE_PYTHON3_IMPORT_LIBRARY "${CMAKE_BINARY_DIR}/libpython3.dll.a")
add_custom_command(
  OUTPUT "${QUOBBLE_PYTHON3_IMPORT_LIBRARY}"
  COMMAND "${QUOBBLE_DLLTOOL}" --dllname python3.dll --input-def "${CMAKE_BINARY_DIR}/python3.def"
          --output-lib "${QUOBBLE_PYTHON3_IMPORT_LIBRARY}"
  DEPENDS "${CMAKE_BINARY_DIR}/python3.def"
  COMMENT "Making the import library for python3.dll")
add_custom_target(python3_import_library DEPENDS "${QUOBBLE_PYTHON3_IMPORT_LIBRARY}")
add_dependencies(quobble python3_import_library)

# The C++ runtime, libgcc and winpthread are linked in; the module exports
# PyInit_quobble alone (the one __declspec(dllexport) name).
target_link_libraries(quobble PRIVATE "${QUOBBLE_PYTHON3_IMPORT_LIBRARY}")
target_link_options(quobble PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--exclude-all-symbols)
set_target_properties(quobble PROPERTIES
  SUFFIX ".pyd"
  LINK_DEPENDS "${QUOBBLE_PYTHON3_IMPORT_LIBRARY}")

# Programs (the unit tests, the console driver) carry their runtime too, so
# that they run on any Windows, and under wine, without mingw's DLLs.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")
