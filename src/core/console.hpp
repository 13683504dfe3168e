// The module's own console: one line reader and one line writer for the
// whole process, over the raw standard streams.
//
// What the reader reads ahead stays here for its next read, in this call or
// a later one; Python's sys.stdin never sees it.
#pragma once

#include "core/game.hpp"
#include "core/line_io.hpp"

namespace quobble::core {

LineReader& standard_input();
LineWriter& standard_output();
// The game's console over those two.
GameConsole& process_console();

}  // namespace quobble::core
