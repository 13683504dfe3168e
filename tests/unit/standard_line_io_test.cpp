// The process's line reader and writer in a child made by fork() while a
// thread of the parent waits inside them, holding their lock: the child
// reads and writes lines of its own. Each case runs in a child of the test
// program, whose own standard streams stay as they are.
#include "core/standard_line_io.hpp"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.hpp"

#if defined(__linux__)  // the thread's state is read from /proc
namespace quobble::core {
namespace {

pid_t thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Waits until the thread `thread_id` sleeps (in a system call that blocks).
void wait_until_asleep(pid_t thread_id) {
  const std::string stat = "/proc/self/task/" + std::to_string(thread_id) + "/stat";
  for (int attempt = 0; attempt < 500; ++attempt) {
    std::ifstream file(stat);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t after_name = text.rfind(") ");
    if (after_name != std::string::npos && text.compare(after_name + 2, 1, "S") == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

enum Outcome { own_line = 0, wrong_line = 1, setup_failed = 2 };

TEST(StandardStreams, ForkedChildReadsItsOwnLineWhileAParentThreadWaitsForOne) {
  const int outcome = exit_status_in_child([] {
    int waiting[2];
    if (pipe(waiting) != 0 || dup2(waiting[0], STDIN_FILENO) < 0) return int{setup_failed};
    std::atomic<pid_t> reader_thread{0};
    std::thread reader([&] {
      reader_thread = thread_id();
      Text line;
      (void)standard_input_line_reader().read_line(line);
    });
    while (reader_thread == 0) std::this_thread::yield();
    wait_until_asleep(reader_thread);
    const int child = exit_status_in_child([] {
      alarm(10);  // a child that waits for the parent's lock ends here
      int given[2];
      if (pipe(given) != 0 || write(given[1], "mine\nmore\n", 10) != 10 || dup2(given[0], STDIN_FILENO) < 0)
        return int{setup_failed};
      Text line;
      const auto read = standard_input_line_reader().read_line(line);
      return int{read && line == "mine\n" ? own_line : wrong_line};
    });
    (void)!write(waiting[1], "\n", 1);
    reader.join();
    return child;
  });
  EXPECT_EQ(outcome, own_line);
}

TEST(StandardStreams, ForkedChildWritesItsOwnLineWhileAParentThreadWaitsToWrite) {
  const int outcome = exit_status_in_child([] {
    int full[2];
    if (pipe(full) != 0 || dup2(full[1], STDOUT_FILENO) < 0) return int{setup_failed};
    std::atomic<pid_t> writer_thread{0};
    std::thread writer([&] {
      writer_thread = thread_id();
      // More than a pipe holds, so that the write waits for a reader.
      const Text lines(1 << 20, '\n');
      (void)standard_output_line_writer().write(lines);
    });
    while (writer_thread == 0) std::this_thread::yield();
    wait_until_asleep(writer_thread);
    const int child = exit_status_in_child([] {
      alarm(10);
      int shown[2];
      if (pipe(shown) != 0 || dup2(shown[1], STDOUT_FILENO) < 0) return int{setup_failed};
      if (!standard_output_line_writer().write("mine\n")) return int{wrong_line};
      char text[6] = {};
      return int{read(shown[0], text, 5) == 5 && std::string(text) == "mine\n" ? own_line : wrong_line};
    });
    // The parent's thread now fails its write (EPIPE): nobody reads.
    signal(SIGPIPE, SIG_IGN);
    close(full[0]);
    writer.join();
    return child;
  });
  EXPECT_EQ(outcome, own_line);
}

}  // namespace
}  // namespace quobble::core
#endif
