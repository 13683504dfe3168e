#include "core/console.hpp"

#include <atomic>
#include <new>

#include "platform/process.hpp"
#include "platform/raw_console.hpp"

namespace quobble::core {
namespace {

// A stream of the process that made it. A child made by fork() has a copy
// of its parent's, with the lines its parent read ahead and the text it
// held back, and with its lock as it was at the fork, perhaps held by a
// thread that did not come along; so the child makes a stream of its own,
// and reads what its parent left in the file descriptor.
template <class Stream>
struct ProcessStream {
  platform::ProcessIdentity process;
  Stream stream;
};

// The calling process's stream in `current`, made over `raw` on first use in
// each process. Never destroyed: a game may still be running on another
// thread while the process exits. A parent's stream is left as it is in the
// child, unused, as its lock may be held.
template <class Stream, class Raw>
Stream& stream_of_this_process(std::atomic<ProcessStream<Stream>*>& current, Raw& (*raw)()) {
  const platform::ProcessIdentity process = platform::current_process();
  ProcessStream<Stream>* found = current.load(std::memory_order_acquire);
  while (found == nullptr || found->process != process) {
    platform::AbortingAllocator<ProcessStream<Stream>> allocator;
    auto* made = new (allocator.allocate(1)) ProcessStream<Stream>{process, Stream(raw())};
    if (current.compare_exchange_strong(found, made, std::memory_order_acq_rel)) return made->stream;
    // Another thread of this process made one first, which `found` is now.
    made->~ProcessStream<Stream>();
    allocator.deallocate(made, 1);
  }
  return found->stream;
}

std::atomic<ProcessStream<LineReader>*> input_stream{nullptr};
std::atomic<ProcessStream<LineWriter>*> output_stream{nullptr};

}  // namespace

LineReader& standard_input_line_reader() {
  return stream_of_this_process(input_stream, &platform::raw_standard_input);
}

LineWriter& standard_output_line_writer() {
  return stream_of_this_process(output_stream, &platform::raw_standard_output);
}

}  // namespace quobble::core
