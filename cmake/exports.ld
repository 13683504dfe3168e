/* The module's one export, its entry point; every other symbol stays
   local. A linker script rather than a bare version script: CMakeLists.txt
   gives it to the linker as an input file, whose path CMake quotes
   correctly, and the linker reads the VERSION command from it. */
VERSION {
  {
    global: PyInit_quobble;
    local: *;
  };
}
