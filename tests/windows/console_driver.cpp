// A Windows program that plays the module's game on its own console through
// the same platform layer and game code as the module, for end-to-end tests
// under wine (a Windows CPython is not at hand there).
//
//   console_driver game [N]  plays up to N games (1 by default); exits with 0
//                            after the last win, 3 at end of input, 1 after an
//                            internal failure (its report is on standard error)
//   console_driver echo      writes whether standard input and output are
//                            consoles ("console: in yes, out no"), then
//                            writes back each line of input as "line: <text>"
//                            and "bytes: <UTF-8 in hex>"; exits with 0 at end
//                            of input or after a line ".", 1 after an
//                            internal failure
//   console_driver fail      fails with a report whose message is not ASCII
//                            ("na\u00efve \u2713"); exits with 1
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/failure.hpp"
#include "core/game.hpp"
#include "core/standard_line_io.hpp"
#include "platform/standard_error.hpp"

namespace {

using quobble::platform::IoError;
using quobble::platform::Text;

int play(int games) {
  for (int game = 0; game < games; ++game) {
    if (quobble::core::play_game(quobble::core::standard_input_line_reader(),
                                 quobble::core::standard_output_line_writer(),
                                 [] { return quobble::platform::thread_generator(); }) ==
        quobble::core::GameEnd::end_of_input) {
      quobble::platform::write_standard_error("end of input\n");
      return 3;
    }
  }
  return 0;
}

bool is_console(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != FALSE;
}

int echo() {
  quobble::core::LineReader& input = quobble::core::standard_input_line_reader();
  quobble::core::LineWriter& output = quobble::core::standard_output_line_writer();
  Text kinds = "console: in ";
  kinds += is_console(STD_INPUT_HANDLE) ? "yes" : "no";
  kinds += ", out ";
  kinds += is_console(STD_OUTPUT_HANDLE) ? "yes" : "no";
  kinds += '\n';
  if (auto written = output.write(kinds); !written)
    quobble::core::fail("failed printing to stdout: " + written.error().display());
  for (;;) {
    Text line;
    const auto read = input.read_line(line);
    if (!read) quobble::core::fail("Failed to read line: " + read.error().describe());
    if (*read == 0) return 0;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line == ".") return 0;
    Text reply = "line: " + line + "\nbytes:";
    for (const char byte : line) {
      static constexpr char digits[] = "0123456789abcdef";
      const auto value = static_cast<unsigned char>(byte);
      reply += ' ';
      reply += digits[value >> 4];
      reply += digits[value & 15];
    }
    reply += '\n';
    if (auto written = output.write(reply); !written)
      quobble::core::fail("failed printing to stdout: " + written.error().display());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "game") return play(argc > 2 ? std::atoi(argv[2]) : 1);
    if (mode == "echo") return echo();
    if (mode == "fail") quobble::core::fail("na\xC3\xAFve \xE2\x9C\x93");
  } catch (const quobble::core::InternalFailure&) {
    return 1;
  }
  quobble::platform::write_standard_error("usage: console_driver game [N] | echo\n");
  return 2;
}
