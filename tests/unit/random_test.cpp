#include "platform/random.hpp"

#if defined(__linux__)
#include <sched.h>
#endif
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.hpp"
#endif

#include <atomic>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

namespace quobble::platform {
namespace {

TEST(Pcg32, KnownAnswer) {
  // The reference sequence for seed 42 on stream 54.
  Pcg32 generator(42, 54);
  const std::uint32_t expected[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330, 0x83d2f293, 0xbfa4784b, 0xcbed606e};
  for (const std::uint32_t value : expected) EXPECT_EQ(generator.next_u32(), value);
}

// Entropy that counts the times it is asked, and fails while `failing` is
// set. The generator takes a plain function, hence the globals.
std::atomic<int> entropy_requests{0};
std::atomic<bool> entropy_failing{false};

std::expected<void, IoError> counted_entropy(std::span<unsigned char> bytes) {
  ++entropy_requests;
  if (entropy_failing) return std::unexpected(IoError::from_os(EIO));
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(static_cast<std::size_t>(entropy_requests) * 31 + i);
  return {};
}

// Each case runs on a thread of its own, which starts without a generator.
template <class Body>
void on_new_thread(Body body) {
  entropy_requests = 0;
  entropy_failing = false;
  std::thread(body).join();
}

TEST(ThreadGenerator, IsMadeOncePerThreadAndKept) {
  RandomSource* first = nullptr;
  on_new_thread([&] {
    first = *thread_generator(counted_entropy);
    const std::uint32_t value = first->next_u32();
    EXPECT_EQ(*thread_generator(counted_entropy), first);
    EXPECT_NE(first->next_u32(), value);
  });
  EXPECT_EQ(entropy_requests, 1);
  RandomSource* other = nullptr;
  on_new_thread([&] { other = *thread_generator(counted_entropy); });
  EXPECT_EQ(entropy_requests, 1);
  EXPECT_NE(other, nullptr);
}

TEST(ThreadGenerator, FailedCreationKeepsNothingAndIsTriedAgain) {
  on_new_thread([] {
    entropy_failing = true;
    const auto failed = thread_generator(counted_entropy);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), EIO);
    EXPECT_FALSE(thread_generator(counted_entropy));
    entropy_failing = false;
    EXPECT_TRUE(thread_generator(counted_entropy));
    EXPECT_TRUE(thread_generator(counted_entropy));
  });
  EXPECT_EQ(entropy_requests, 3);
}

#ifndef _WIN32  // fork() is POSIX's
TEST(ThreadGenerator, ForkedChildSeedsItsOwn) {
  on_new_thread([] {
    RandomSource* parent = *thread_generator(counted_entropy);
    (void)parent->next_u32();
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // In the child: the copy of the parent's generator is not used.
      const int before = entropy_requests;
      const std::uint32_t value = (*thread_generator(counted_entropy))->next_u32();
      const bool reseeded = entropy_requests == before + 1;
      (void)!write(pipe_ends[1], &value, sizeof value);
      _exit(reseeded ? 0 : 1);
    }
    std::uint32_t child_value = 0;
    EXPECT_EQ(read(pipe_ends[0], &child_value, sizeof child_value), static_cast<ssize_t>(sizeof child_value));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not reseed";
    EXPECT_NE(child_value, parent->next_u32());
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  });
}

#if defined(__linux__)
constexpr int no_pid_namespace = 77;

// The first process of a PID namespace is PID 1; a PID 1 that draws, moves
// its children into a namespace of their own and forks has a child that is
// PID 1 too, with a copy of its generator.
TEST(ThreadGenerator, ForkedChildWithItsParentsIdSeedsItsOwn) {
  enum Outcome { reseeded = 0, not_reseeded = 1, same_values = 2, not_both_pid_1 = 3 };
  const int outcome = exit_status_in_child([] {
    if (unshare(CLONE_NEWPID) != 0) return no_pid_namespace;
    return exit_status_in_child([] {
      RandomSource* generator = *thread_generator(counted_entropy);
      (void)generator->next_u32();
      if (unshare(CLONE_NEWPID) != 0) return no_pid_namespace;
      int pipe_ends[2];
      if (pipe(pipe_ends) != 0) return -1;
      const int child = exit_status_in_child([&] {
        const int before = entropy_requests;
        const std::uint32_t value = (*thread_generator(counted_entropy))->next_u32();
        (void)!write(pipe_ends[1], &value, sizeof value);
        if (getpid() != 1) return int{not_both_pid_1};
        return int{entropy_requests == before + 1 ? reseeded : not_reseeded};
      });
      std::uint32_t child_value = 0;
      if (read(pipe_ends[0], &child_value, sizeof child_value) != static_cast<ssize_t>(sizeof child_value))
        return -1;
      if (child != reseeded) return child;
      if (getpid() != 1) return int{not_both_pid_1};
      return int{child_value == generator->next_u32() ? same_values : reseeded};
    });
  });
  if (outcome == no_pid_namespace) GTEST_SKIP() << "no PID namespace can be made here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(outcome, reseeded) << "1: the child did not reseed; 2: it drew its parent's values; "
                                  "3: not both were PID 1";
}
#endif
#endif

}  // namespace
}  // namespace quobble::platform
