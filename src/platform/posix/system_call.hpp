// The one rule for system calls on POSIX: a call that a signal interrupted
// is made again.
#pragma once

#include <cerrno>

namespace quobble::platform::posix {

// Calls `call` until it returns something other than -1 with errno EINTR,
// and returns that.
//
// close() is the one call never made again: Linux releases the descriptor
// even when close() reports EINTR, so a second close() could shut a
// descriptor that another thread has opened in the meantime.
template <class Call>
auto retry_interrupted(Call call) noexcept(noexcept(call())) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace quobble::platform::posix
