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

// Makes getrandom fail with ENOSYS in this process from now on, as on a
// kernel older than 3.17. Exits with 3 when the kernel refuses the filter.
void refuse_getrandom() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::exit(3);
  }
}

void fill_without_getrandom() {
  refuse_getrandom();
  unsigned char probe = 0;
  if (syscall(SYS_getrandom, &probe, 1, 0) != -1 || errno != ENOSYS) std::exit(4);
  std::array<unsigned char, 64> bytes{};
  if (!fill_from_entropy(bytes)) std::exit(5);
  std::exit(is_filled(bytes) ? 0 : 6);
}

TEST(EntropyDeathTest, FallsBackToTheDeviceWithoutGetrandom) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fill_without_getrandom(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quobble::platform
