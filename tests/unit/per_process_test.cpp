// An object of each process: one for all the threads of a process, and one
// of its own for a child made by fork(), whatever a thread of the parent
// held of the parent's at the fork.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"

namespace quobble::platform {
namespace {

// Each test's objects are static, as the module's are: what they made is
// never destroyed, and stays reachable from them.
TEST(PerProcess, OneObjectForEveryThreadOfAProcess) {
  static constinit PerProcess<int> numbers;
  std::atomic<int> made{0};
  std::vector<int*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t index = 0; index < seen.size(); ++index)
    threads.emplace_back([&, index] { seen[index] = &numbers.get([&] { return ++made; }); });
  for (std::thread& thread : threads) thread.join();
  // Threads that made one at once all got the one stored first.
  int* const stored = &numbers.get([] { return 0; });
  for (int* number : seen) EXPECT_EQ(number, stored);
  EXPECT_GE(*stored, 1);
  EXPECT_LE(made, 8);
}

TEST(PerProcess, ForkedChildHasItsOwnWhileAParentThreadHoldsTheParents) {
  static constinit PerProcess<std::mutex> locks;
  std::mutex& parents = locks.get([] { return std::mutex(); });
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    const std::lock_guard lock(parents);
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  const pid_t child = fork();
  if (child == 0) {
    std::mutex& own = locks.get([] { return std::mutex(); });
    _exit(&own != &parents && own.try_lock() ? 0 : 1);
  }
  release = true;
  holder.join();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quobble::platform
