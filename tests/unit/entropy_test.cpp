#include "platform/entropy.hpp"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <gtest/gtest.h>

#include "emulation.hpp"

namespace quobble::platform {
namespace {

bool is_filled(const std::array<unsigned char, 64>& bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](unsigned char byte) { return byte != 0; });
}

TEST(Entropy, FillsTheWholeBuffer) {
  std::array<unsigned char, 64> bytes{};
  ASSERT_TRUE(fill_from_entropy(bytes));
  EXPECT_TRUE(is_filled(bytes));
}

// Makes getrandom fail with `error` in this process from now on: ENOSYS as
// on a kernel older than 3.17, EPERM as under a container's seccomp profile.
// Exits with 3 when the kernel refuses the filter.
void refuse_getrandom(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::exit(3);
  }
}

// Exits with 0 when the buffer was filled, with 1 when the fill failed with
// `error`, and with other codes for anything else.
void fill_with_getrandom_refused(int error) {
  refuse_getrandom(error);
  unsigned char probe = 0;
  if (syscall(SYS_getrandom, &probe, 1, 0) != -1 || errno != error) std::exit(4);
  std::array<unsigned char, 64> bytes{};
  const auto filled = fill_from_entropy(bytes);
  if (!filled) std::exit(filled.error().code() == error ? 1 : 5);
  std::exit(is_filled(bytes) ? 0 : 6);
}

TEST(EntropyDeathTest, FallsBackToTheDeviceOnlyWhereGetrandomCannotBeCalled) {
  if (testing_support::running_emulated()) GTEST_SKIP() << "the emulator refuses seccomp filters";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    int error;
    int exit_code;
  } cases[] = {
      {ENOSYS, 0},  // no such system call: the device
      {EPERM, 0},   // refused by a filter: the device
      {EFAULT, 1},  // a real failure: reported
      {EIO, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EXIT(fill_with_getrandom_refused(c.error), testing::ExitedWithCode(c.exit_code), "");
  }
}

}  // namespace
}  // namespace quobble::platform
