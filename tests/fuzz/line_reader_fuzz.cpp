// The line reader over input that comes in chunks of any size, with read
// errors and ends of input between them, against a model that splits the
// same stream into lines and checks each line's UTF-8.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chunked_input.hpp"
#include "core/line_io.hpp"
#include "models.hpp"

namespace quobble::fuzz {
namespace {

std::vector<Step> make_steps(FuzzedDataProvider& provider) {
  std::vector<Step> steps;
  while (provider.remaining_bytes() > 0 && steps.size() < 256) {
    switch (provider.ConsumeIntegralInRange(0, 9)) {
      case 0: steps.push_back({Step::error, {}, provider.PickValueInArray({EIO, EAGAIN, ENOSPC})}); break;
      case 1: steps.push_back({Step::end, {}, 0}); break;
      default: {
        std::string text = provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange<std::size_t>(1, 48));
        if (!text.empty()) steps.push_back({Step::bytes, std::move(text), 0});
      }
    }
  }
  return steps;
}

void run(FuzzedDataProvider& provider) {
  const std::size_t block_size = provider.ConsumeIntegralInRange<std::size_t>(1, 64);
  const std::vector<Step> steps = make_steps(provider);
  ChunkedInput input(steps);
  core::LineReader reader(input, block_size);
  ModelReader model(steps);

  // Lines are appended to what the buffer already holds.
  constexpr std::string_view before = "kept|";
  platform::Text line(before);
  // Every call takes a step or hands out a line of at least one byte.
  std::size_t calls = steps.size() + 1;
  for (const Step& step : steps) calls += step.text.size();
  for (std::size_t call = 0; call <= calls; ++call) {
    const Expected expected = model.read_line();
    const auto got = reader.read_line(line);
    switch (expected.kind) {
      case Expected::line:
        check(got.has_value(), "read_line failed where the model has a line");
        check(*got == expected.text.size(), "read_line counted other bytes than the line's");
        check(std::string_view(line).substr(before.size()) == expected.text,
              "read_line gave another line than the model");
        break;
      case Expected::error:
        check(!got && got.error().is_os_error() && got.error().code() == expected.code,
              "read_line did not hand on the read error");
        break;
      case Expected::invalid:
        check(!got && !got.error().is_os_error() && got.error().kind() == "InvalidData" &&
                  got.error().message() == "stream did not contain valid UTF-8",
              "read_line did not refuse a line that is not UTF-8");
        break;
    }
    check(line.starts_with(before) && (got || line.size() == before.size()),
          "read_line changed the buffer's text, or appended on failure");
    // Once a line is handed out, the memory of a long one goes back.
    if (expected.kind != Expected::error && model.pending() <= block_size)
      check(reader.capacity() <= block_size, "the read-ahead buffer kept the size of a long line");
    line.resize(before.size());
    if (expected.kind == Expected::line && expected.text.empty() && model.finished()) return;
  }
  check(false, "read_line kept returning after the input was used up");
}

}  // namespace
}  // namespace quobble::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  quobble::fuzz::run(provider);
  return 0;
}
