// Loaded with LD_PRELOAD: every write() of at least one byte to standard
// output reports success with nothing written, as some devices and file
// systems do. Other descriptors are written as usual.
#include <dlfcn.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const auto real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  if (fd == STDOUT_FILENO && size > 0) return 0;
  return real(fd, data, size);
}
