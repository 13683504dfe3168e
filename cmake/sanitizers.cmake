# Instrumented builds, each in a build directory of its own:
#
#   -DQUOBBLE_SANITIZE=ON  (g++) the module and the unit tests with
#       AddressSanitizer and UndefinedBehaviorSanitizer; CTest runs the unit
#       tests and the Python tests against them.
#   -DQUOBBLE_FUZZ=ON      (clang++-16) the Python-free code with libFuzzer,
#       AddressSanitizer and UndefinedBehaviorSanitizer, and the harnesses in
#       tests/fuzz/; nothing else is built.
#
# Included before any target is defined, so the flags reach every target.

option(QUOBBLE_SANITIZE "Build the module and the unit tests with ASan and UBSan" OFF)
option(QUOBBLE_FUZZ "Build the libFuzzer harnesses (clang++-16) instead of the module" OFF)

if(QUOBBLE_SANITIZE AND QUOBBLE_FUZZ)
  message(FATAL_ERROR "QUOBBLE_SANITIZE and QUOBBLE_FUZZ need separate build directories")
endif()

# Any undefined behaviour ends the run at once, like an ASan report.
set(_quobble_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)

if(QUOBBLE_SANITIZE)
  # The compiler that builds the release module: the checked code is the
  # shipped code, and GoogleTest from Debian is built by the same compiler.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "QUOBBLE_SANITIZE expects g++ (found ${CMAKE_CXX_COMPILER_ID})")
  endif()
  add_compile_options(${_quobble_sanitizer_flags})
  add_link_options(${_quobble_sanitizer_flags})

  # An interpreter is not built with ASan, so its runtime must be loaded
  # first, before the module brings it in. The C++ runtime comes with it:
  # ASan finds the real __cxa_throw when it starts, and an interpreter does
  # not load libstdc++ on its own.
  set(_quobble_preload)
  foreach(library libasan.so libstdc++.so)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(path "${path}" REALPATH)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "${library} of ${CMAKE_CXX_COMPILER} was not found")
    endif()
    list(APPEND _quobble_preload "${path}")
  endforeach()
  list(JOIN _quobble_preload " " _quobble_preload)
  message(STATUS "quobble: sanitizer build, preloading ${_quobble_preload}")

  # Environment of the unit tests: leaks are checked; the allocator may
  # return null so the buffer allocator's own out-of-memory report is seen.
  set(QUOBBLE_UNIT_TEST_ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  # Environment of the Python tests. PYTHONMALLOC=malloc sends every object
  # through ASan's allocator. Leak checking is off: every interpreter leaves
  # memory behind at exit on purpose, and a suppression of the interpreter's
  # frames would hide the module's leaks too, since every call into the
  # module runs below them. The leak tests and tests/soak/ measure the
  # module's own leaks. QUOBBLE_SANITIZER tells the tests that cannot run
  # under ASan to skip.
  set(QUOBBLE_PYTHON_TEST_ENVIRONMENT
      "LD_PRELOAD=${_quobble_preload}"
      "PYTHONMALLOC=malloc"
      "ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:abort_on_error=0"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
      "QUOBBLE_SANITIZER=1")

  # The release module carries its own copy of the C++ runtime; here the
  # shared one is used, so that ASan sees every operator new and throw.
  cmake_language(DEFER CALL _quobble_share_cxx_runtime)
  function(_quobble_share_cxx_runtime)
    get_target_property(options quobble LINK_OPTIONS)
    list(REMOVE_ITEM options -static-libstdc++ -static-libgcc)
    set_target_properties(quobble PROPERTIES LINK_OPTIONS "${options}")
  endfunction()
endif()

if(QUOBBLE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUOBBLE_FUZZ expects clang++-16 (found ${CMAKE_CXX_COMPILER_ID})")
  endif()
  # Coverage for the fuzzer in every object; the harnesses add libFuzzer's
  # main when they link.
  add_compile_options(-fsanitize=fuzzer-no-link ${_quobble_sanitizer_flags})
  # (cmake/compiler.cmake makes clang 16 take libstdc++'s <expected>.)
  add_link_options(${_quobble_sanitizer_flags})

  # Only the harnesses and the code they test are built here; the module
  # has its sanitizer build above.
  cmake_language(DEFER CALL set_target_properties quobble PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
