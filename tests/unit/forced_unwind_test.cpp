// A thread that the C library ends (pthread_exit, as the interpreter does
// at exit to a thread that asks for the GIL) passes through our C++ frames
// as through C frames: no cleanup runs there, no handler catches it, and a
// noexcept function lets it through.
#include <pthread.h>

#include <atomic>

#include <gtest/gtest.h>

namespace {

std::atomic<bool> cleanup_ran{false};
std::atomic<bool> handler_ran{false};
int exit_value = 0;

struct Cleanup {
  Cleanup() = default;
  Cleanup(const Cleanup&) = delete;
  Cleanup& operator=(const Cleanup&) = delete;
  ~Cleanup() { cleanup_ran = true; }
};

[[gnu::noinline]] void end_thread() { pthread_exit(&exit_value); }

// Shaped as a call boundary is: noexcept, a catch-all handler, and an
// object with a destructor on the way.
[[gnu::noinline]] void inside_a_call() noexcept {
  try {
    const Cleanup cleanup;
    end_thread();
  } catch (...) {
    handler_ran = true;
  }
}

void* thread_body(void*) {
  inside_a_call();
  return nullptr;
}

TEST(ForcedUnwind, PassesThroughOurFramesUntouched) {
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, thread_body, nullptr), 0);
  void* result = nullptr;
  ASSERT_EQ(pthread_join(thread, &result), 0);
  EXPECT_EQ(result, &exit_value);
  EXPECT_FALSE(cleanup_ran);
  EXPECT_FALSE(handler_ran);
}

}  // namespace
