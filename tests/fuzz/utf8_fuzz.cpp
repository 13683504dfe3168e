// UTF-8 validation and lossy decoding against a model built from the encoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "models.hpp"
#include "platform/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quobble;
  // Static, so the tables over all the code points are built on the first input only and then
  // reused; building them for each input would take most of the run.
  static const fuzz::Utf8Model model;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::check(platform::is_valid_utf8(bytes) == model.valid(bytes), "is_valid_utf8 disagrees with the model");
  fuzz::check(std::string_view(platform::decode_lossy(bytes)) == model.decode_lossy(bytes),
              "decode_lossy replaced other bytes than the maximal invalid subparts");
  return 0;
}
