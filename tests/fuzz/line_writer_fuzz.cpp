// The line writer over an output that fails now and then, after delivering
// any part of what it was given, against a model of what each write must
// hand to the output: the held text and the new text up to its last line
// feed, in one piece, and nothing after a failure.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/line_io.hpp"
#include "models.hpp"

namespace quobble::fuzz {
namespace {

using platform::IoError;

// Records every call; fails when the script says so, after delivering a
// part of the text that the script picks. Once the script is used up it
// works.
class FlakyOutput final : public platform::RawOutput {
 public:
  explicit FlakyOutput(FuzzedDataProvider& script) : script_(script) {}

  std::expected<void, IoError> write_all(std::string_view text) override {
    ++calls;
    last_call = text;
    if (script_.ConsumeIntegralInRange(0, 7) == 7) {
      delivered.append(text.substr(0, script_.ConsumeIntegralInRange<std::size_t>(0, text.size())));
      return std::unexpected(IoError::from_os(ENOSPC));
    }
    delivered.append(text);
    return {};
  }

  std::size_t calls = 0;
  std::string last_call;
  std::string delivered;

 private:
  FuzzedDataProvider& script_;
};

void run(FuzzedDataProvider& script) {
  FlakyOutput output(script);
  core::LineWriter writer(output);
  // Written since the last failure and not yet delivered: text after the
  // last line feed waits for a later line feed; a failure drops it.
  std::string waiting;
  for (int write = 0; write < 64 && script.remaining_bytes() > 0; ++write) {
    const std::string text = script.ConsumeRandomLengthString(40);
    const std::size_t calls = output.calls;
    const auto written = writer.write(text);
    const std::size_t feed = text.rfind('\n');
    if (feed == std::string::npos) {
      check(written.has_value() && output.calls == calls, "text without a line feed was not held back");
      waiting += text;
      continue;
    }
    // Everything up to the new last line feed goes out in one call.
    const std::string due = waiting + text.substr(0, feed + 1);
    check(output.calls == calls + 1 && output.last_call == due,
          "the writer did not hand on exactly the text up to the last line feed");
    if (written) {
      waiting = text.substr(feed + 1);
    } else {
      check(written.error().is_os_error() && written.error().code() == ENOSPC,
            "the writer did not hand on the write error");
      waiting.clear();
    }
  }
  // With the script used up the output works: a last line feed delivers
  // what waits.
  script.ConsumeRemainingBytes<char>();
  const std::size_t delivered = output.delivered.size();
  check(writer.write("\n").has_value(), "the closing line feed failed on a working output");
  check(output.delivered.substr(delivered) == waiting + "\n", "held text came out changed");
}

}  // namespace
}  // namespace quobble::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider script(data, size);
  quobble::fuzz::run(script);
  return 0;
}
