// Whether this test program runs under qemu's user-mode emulation: the
// test runner names its own machine in QUOBBLE_HOST_MACHINE (the arm64
// root's tests run on x86_64), and the emulator reports the machine it
// emulates. The emulator refuses seccomp filters, which would bind its own
// system calls along with the program's. The Windows build runs under wine,
// which emulates no processor.
#pragma once

#ifndef _WIN32
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#endif

namespace quobble::testing_support {

inline bool running_emulated() {
#ifdef _WIN32
  return false;
#else
  const char* host = std::getenv("QUOBBLE_HOST_MACHINE");
  utsname names{};
  return host != nullptr && host[0] != '\0' && uname(&names) == 0 && std::strcmp(names.machine, host) != 0;
#endif
}

}  // namespace quobble::testing_support
