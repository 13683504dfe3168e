/* The abi3t binary's one export, its entry point (PEP 793): the slots the
   interpreter makes the module from. It has no PyInit_quobble. See
   exports.ld for why this is a linker script. */
VERSION {
  {
    global: PyModExport_quobble;
    local: *;
  };
}
