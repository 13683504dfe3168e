// A python3.dll for the tests of the lookup in the loaded python3.dll: it
// exports one name of the stable ABI, and its function hands back its
// argument so that a test can tell that it called this one.
extern "C" __declspec(dllexport) void* PyModule_GetNameObject(void* module) { return module; }
