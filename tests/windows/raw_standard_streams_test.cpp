// The Windows standard streams against a scripted console: what each read
// and write returns, and which calls reach the system.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/console_api.hpp"

namespace quobble::platform::windows {
namespace {

const HANDLE console = reinterpret_cast<HANDLE>(0x100);
const HANDLE pipe = reinterpret_cast<HANDLE>(0x200);

// The fake's answer to one ReadConsoleW or ReadFile call.
//
// `units` is one line as the console completes it: ended by Enter, or by
// the Ctrl-Z that woke the read, which is then its last unit. A Ctrl-Z
// before the end did not wake the read (it was pasted with the text after
// it). Like the console, the fake hands out at most the count asked for and
// keeps the rest for the next reads; it never goes past the end of a line,
// so a read stops at the waking Ctrl-Z only when that lies within the count.
struct Answer {
  std::wstring units;  // ReadConsoleW delivers these
  std::string bytes;   // ReadFile delivers these
  BOOL result = TRUE;
  DWORD last_error = ERROR_SUCCESS;
};

Answer typed(std::wstring units) { return {std::move(units), {}, TRUE, ERROR_SUCCESS}; }
Answer bytes(std::string bytes) { return {{}, std::move(bytes), TRUE, ERROR_SUCCESS}; }
// What the console does when Ctrl-C is pressed during a read.
Answer aborted() { return {{}, {}, TRUE, ERROR_OPERATION_ABORTED}; }
Answer fails(DWORD error) { return {{}, {}, FALSE, error}; }

// Printable ASCII as it is, everything else escaped: units as \uXXXX,
// bytes as \xXX.
std::string shown(std::wstring_view units) {
  std::string text;
  for (const wchar_t unit : units) {
    if (unit >= 0x20 && unit < 0x7F) {
      text += static_cast<char>(unit);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      text += escape;
    }
  }
  return text;
}

std::string shown(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x20 && value < 0x7F) {
      text += byte;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", value);
      text += escape;
    }
  }
  return text;
}

class ScriptedConsole final : public ConsoleApi {
 public:
  HANDLE input = console;
  HANDLE output = console;
  std::deque<Answer> answers;
  DWORD write_limit = 1u << 20;  // units or bytes taken per write call; 0: calls succeed taking nothing
  DWORD write_error = ERROR_SUCCESS;
  std::vector<std::string> calls;

  HANDLE get_std_handle(DWORD which) override {
    if (which == STD_INPUT_HANDLE) return input;
    if (which == STD_OUTPUT_HANDLE) return output;
    ADD_FAILURE() << "asked for standard handle " << which;
    return nullptr;
  }
  BOOL get_console_mode(HANDLE handle, DWORD* mode) override {
    *mode = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
    return handle == console;
  }
  BOOL read_console(HANDLE handle, wchar_t* units, DWORD count, DWORD* read,
                    CONSOLE_READCONSOLE_CONTROL* control) override {
    calls.push_back("ReadConsoleW");
    EXPECT_EQ(handle, console);
    // Every console read returns as soon as Ctrl-Z is typed.
    EXPECT_TRUE(control != nullptr && control->nLength == sizeof *control && control->nInitialChars == 0 &&
                control->dwCtrlWakeupMask == 1u << 0x1A);
    *read = 0;
    if (answers.empty()) {
      ADD_FAILURE() << "ReadConsoleW beyond the script";
      return TRUE;
    }
    Answer& answer = answers.front();
    last_error_ = answer.last_error;
    if (!answer.result) {
      answers.pop_front();
      return FALSE;
    }
    *read = static_cast<DWORD>(answer.units.copy(units, count));
    answer.units.erase(0, *read);
    if (answer.units.empty()) answers.pop_front();
    return TRUE;
  }
  BOOL write_console(HANDLE handle, const wchar_t* units, DWORD count, DWORD* written) override {
    EXPECT_EQ(handle, console);
    return accept_write("WriteConsoleW", shown(std::wstring_view(units, std::min(count, write_limit))), count,
                        written);
  }
  BOOL read_file(HANDLE handle, void* buffer, DWORD count, DWORD* read) override {
    calls.push_back("ReadFile");
    EXPECT_EQ(handle, pipe);
    *read = 0;
    if (answers.empty()) return TRUE;  // end of file
    Answer answer = answers.front();
    answers.pop_front();
    last_error_ = answer.last_error;
    if (!answer.result) return FALSE;
    EXPECT_LE(answer.bytes.size(), count);
    *read = static_cast<DWORD>(answer.bytes.copy(static_cast<char*>(buffer), count));
    return TRUE;
  }
  BOOL write_file(HANDLE handle, const void* bytes, DWORD count, DWORD* written) override {
    EXPECT_EQ(handle, pipe);
    return accept_write(
        "WriteFile", shown(std::string_view(static_cast<const char*>(bytes), std::min(count, write_limit))),
        count, written);
  }
  DWORD get_last_error() override { return last_error_; }
  void set_last_error(DWORD error) override { last_error_ = error; }

 private:
  BOOL accept_write(const char* call, const std::string& taken, DWORD count, DWORD* written) {
    *written = 0;
    if (write_error != ERROR_SUCCESS) {
      calls.push_back(std::string(call) + " failed");
      last_error_ = write_error;
      return FALSE;
    }
    calls.push_back(std::string(call) + "(" + taken + ")");
    *written = std::min(count, write_limit);
    writes_taking_nothing_ = *written == 0 ? writes_taking_nothing_ + 1 : 0;
    // A writer that calls again and again after calls that took nothing
    // would never end; it is stopped here with a failed call.
    if (writes_taking_nothing_ == repeats_of_nothing_allowed) {
      ADD_FAILURE() << call << " called " << repeats_of_nothing_allowed << " times in a row taking nothing";
      last_error_ = ERROR_GEN_FAILURE;
      return FALSE;
    }
    return TRUE;
  }

  static constexpr int repeats_of_nothing_allowed = 10;
  DWORD last_error_ = ERROR_SUCCESS;
  int writes_taking_nothing_ = 0;
};

// One read with a buffer of `size` bytes, or one write of `text`, and what
// it gives: the bytes read, <end>, <ok>, or the error.
struct Step {
  bool is_read;
  std::size_t size;
  std::string text;
  std::string result;
};

Step read(std::size_t size, std::string result) { return {true, size, {}, std::move(result)}; }
Step write(std::string text, std::string result = "<ok>") {
  return {false, 0, std::move(text), std::move(result)};
}

const std::string nothing_written =
    "<Error { kind: WriteZero, message: \"" + std::string(write_zero_message) + "\" }>";

const std::string unpaired =
    "<Error { kind: InvalidData, message: \"Windows stdin in console mode does not support non-UTF-16 input; "
    "encountered unpaired surrogate\" }>";

struct ConsoleCase {
  std::string name;
  HANDLE input;
  HANDLE output;
  std::vector<Answer> answers;
  std::vector<Step> steps;
  std::vector<std::string> calls;  // as the fake saw them, in order
  DWORD write_limit = 1u << 20;
  DWORD write_error = ERROR_SUCCESS;
};

// Shown by its name in test output, not by its bytes.
void PrintTo(const ConsoleCase& c, std::ostream* out) { *out << c.name; }

// U+1F372 is \ud83c\udf72 in UTF-16 and F0 9F 8D B2 in UTF-8.
const ConsoleCase cases[] = {
    {"CtrlZAsTheLastUnitIsDropped",
     console,
     console,
     {typed(L"abc\x1A"), typed(L"def\r\n")},
     {read(64, "abc"), read(64, "def\r\n")},
     {"ReadConsoleW", "ReadConsoleW"}},
    {"CtrlZAloneAtTheStartOfALineEndsThatReadOnly",
     console,
     console,
     {typed(L"\x1A"), typed(L"42\r\n")},
     {read(64, "<end>"), read(64, "42\r\n")},
     {"ReadConsoleW", "ReadConsoleW"}},
    {"CtrlZInsideTheTextStays",
     console,
     console,
     {typed(L"a\x1A"
            L"b\r\n")},
     {read(64,
           "a\x1A"
           "b\r\n")},
     {"ReadConsoleW"}},
    {"CtrlZFillingTheReadIsKeptWhenTheLineGoesOn",
     console,
     console,
     {typed(L"ab\x1A"
            L"cd\r\n")},
     {read(9, "ab\x1A"), read(64, "cd\r\n")},
     {"ReadConsoleW", "ReadConsoleW"}},
    // 8192 bytes is the line reader's block: 2730 units per read.
    {"CtrlZAtTheLastUnitOfAFullBlockIsKept",
     console,
     console,
     {typed(std::wstring(2729, L'x') + L"\x1A" + L"yz\r\n")},
     {read(8192, std::string(2729, 'x') + "\x1A"), read(8192, "yz\r\n")},
     {"ReadConsoleW", "ReadConsoleW"}},
    {"CtrlZWakingAReadAtTheStartOfALineStillEndsIt",
     console,
     console,
     {typed(L"ab\x1A"
            L"c\r\n"),
      typed(L"\x1A"), typed(L"d\r\n")},
     {read(9, "ab\x1A"), read(9, "c\r\n"), read(9, "<end>"), read(9, "d\r\n")},
     {"ReadConsoleW", "ReadConsoleW", "ReadConsoleW", "ReadConsoleW"}},
    {"CtrlZThatStopsTheReadShortIsDroppedAfterOneThatFilledIt",
     console,
     console,
     {typed(L"a\x1A"
            L"bc\x1A"),
      typed(L"d\r\n")},
     {read(6, "a\x1A"), read(64, "bc"), read(64, "d\r\n")},
     {"ReadConsoleW", "ReadConsoleW", "ReadConsoleW"}},
    {"ReadsOfOneUnitKeepACtrlZInsideTheLine",
     console,
     console,
     {typed(L"a\x1A"
            L"b\r\n")},
     {read(3, "a"), read(3, "\x1A"), read(3, "b"), read(3, "\r"), read(3, "\n")},
     {"ReadConsoleW", "ReadConsoleW", "ReadConsoleW", "ReadConsoleW", "ReadConsoleW"}},
    {"ReadsOfTwoUnitsKeepACtrlZInsideTheLine",
     console,
     console,
     {typed(L"a\x1A"
            L"b\r\n")},
     {read(6, "a\x1A"), read(6, "b\r"), read(6, "\n")},
     {"ReadConsoleW", "ReadConsoleW", "ReadConsoleW"}},
    {"Error995WithNothingReadIsRepeated",
     console,
     console,
     {aborted(), fails(ERROR_OPERATION_ABORTED), typed(L"7\r\n")},
     {read(64, "7\r\n")},
     {"ReadConsoleW", "ReadConsoleW", "ReadConsoleW"}},
    {"SurrogatePairSplitAcrossReadsIsJoined",
     console,
     console,
     {typed(L"a\xD83C"), typed(L"\xDF72\r\n")},
     {read(64, "a"), read(64, "\xF0\x9F\x8D\xB2\r\n")},
     {"ReadConsoleW", "ReadConsoleW"}},
    {"ReadOfAHighSurrogateAloneReadsOnForItsPair",
     console,
     console,
     {typed(L"\xD83C"), aborted(), typed(L"\xDF72")},
     {read(64, "\xF0\x9F\x8D\xB2")},
     {"ReadConsoleW", "ReadConsoleW", "ReadConsoleW"}},
    {"LoneHighSurrogateFails",
     console,
     console,
     {typed(L"x\xD83Cy\r\n"), typed(L"ok\r\n")},
     {read(64, unpaired), read(64, "ok\r\n")},
     {"ReadConsoleW", "ReadConsoleW"}},
    {"HighSurrogateWithoutALowOneInTheNextReadFails",
     console,
     console,
     {typed(L"\xD83C"), typed(L"x\r\n")},
     {read(64, unpaired)},
     {"ReadConsoleW", "ReadConsoleW"}},
    {"HighSurrogateBeforeCtrlZFails",
     console,
     console,
     {typed(L"\xD83C\x1A")},
     {read(64, unpaired)},
     {"ReadConsoleW"}},
    {"LoneLowSurrogateFails",
     console,
     console,
     {typed(L"\xDF72\r\n")},
     {read(64, unpaired)},
     {"ReadConsoleW"}},
    {"SmallBufferGetsTheConvertedTextInPieces",
     console,
     console,
     {typed(L"\x00E9\xD83C\xDF72")},
     {read(1, "\xC3"), read(1, "\xA9"), read(2, "\xF0\x9F"), read(2, "\x8D\xB2")},
     {"ReadConsoleW", "ReadConsoleW", "ReadConsoleW"}},
    {"LongLineComesInPiecesThatFitTheBuffer",
     console,
     console,
     {typed(L"hello\r\n")},
     {read(6, "he"), read(9, "llo"), read(64, "\r\n")},
     {"ReadConsoleW", "ReadConsoleW", "ReadConsoleW"}},
    {"ConsoleReadErrorIsReported",
     console,
     console,
     {fails(ERROR_ACCESS_DENIED)},
     {read(64, "<os error 5 PermissionDenied>")},
     {"ReadConsoleW"}},
    {"NoStandardInputIsEndOfInput", nullptr, console, {}, {read(64, "<end>"), read(64, "<end>")}, {}},
    {"InvalidStandardInputIsEndOfInput", INVALID_HANDLE_VALUE, console, {}, {read(64, "<end>")}, {}},
    {"BrokenPipeIsEndOfInput", pipe, console, {fails(ERROR_BROKEN_PIPE)}, {read(64, "<end>")}, {"ReadFile"}},
    {"ClosedInputHandleIsEndOfInput",
     pipe,
     console,
     {fails(ERROR_INVALID_HANDLE)},
     {read(64, "<end>")},
     {"ReadFile"}},
    {"PipeBytesPassUnchanged",
     pipe,
     console,
     {bytes("\xFF\xC3\xA9\r\n"), bytes("")},
     {read(64, "\xFF\xC3\xA9\r\n"), read(64, "<end>")},
     {"ReadFile", "ReadFile"}},
    {"PipeReadErrorIsReported",
     pipe,
     console,
     {fails(ERROR_ACCESS_DENIED)},
     {read(64, "<os error 5 PermissionDenied>")},
     {"ReadFile"}},
    {"Utf8SplitInACharacterIsWrittenWhenComplete",
     console,
     console,
     {},
     {write("h\xC3"), write("\xA9!\n"), write("\xF0\x9F"), write("\x8D"), write("\xB2\n")},
     {"WriteConsoleW(h)", "WriteConsoleW(\\u00e9!\\u000a)", "WriteConsoleW(\\ud83c\\udf72\\u000a)"}},
    {"InvalidUtf8ToTheConsoleIsReplaced",
     console,
     console,
     {},
     {write("a\xFF"
            "b\xE2\x82\n")},
     {"WriteConsoleW(a\\ufffdb\\ufffd\\u000a)"}},
    {"ShortConsoleWritesAreContinued",
     console,
     console,
     {},
     {write("abcde")},
     {"WriteConsoleW(ab)", "WriteConsoleW(cd)", "WriteConsoleW(e)"},
     2},
    {"PipeOutputIsTheBytesUnchangedAfterShortWrites",
     console,
     pipe,
     {},
     {write("h\xC3\xA9\xFF!")},
     {"WriteFile(h\\xc3\\xa9)", "WriteFile(\\xff!)"},
     3},
    {"NoStandardOutputSwallowsTheText", console, nullptr, {}, {write("lost\n"), write("also lost\n")}, {}},
    {"InvalidStandardOutputSwallowsTheText", console, INVALID_HANDLE_VALUE, {}, {write("lost\n")}, {}},
    {"ClosedOutputHandleSwallowsTheText",
     console,
     pipe,
     {},
     {write("lost\n")},
     {"WriteFile failed"},
     1u << 20,
     ERROR_INVALID_HANDLE},
    {"PipeWithoutReaderFailsTheWrite",
     console,
     pipe,
     {},
     {write("x\n", "<os error 232 BrokenPipe>")},
     {"WriteFile failed"},
     1u << 20,
     ERROR_NO_DATA},
    {"ConsoleWriteTakingNothingFails",
     console,
     console,
     {},
     {write("x\n", nothing_written)},
     {"WriteConsoleW()"},
     0},
    {"PipeWriteTakingNothingFails", console, pipe, {}, {write("x\n", nothing_written)}, {"WriteFile()"}, 0},
    {"ConsoleWriteErrorIsReported",
     console,
     console,
     {},
     {write("x\n", "<os error 6 InvalidInput>")},
     {"WriteConsoleW failed"},
     1u << 20,
     ERROR_INVALID_HANDLE},
};

std::string result_of(const std::expected<std::size_t, IoError>& read, std::span<const char> buffer) {
  if (!read) {
    if (read.error().is_os_error())
      return "<os error " + std::to_string(read.error().code()) + " " + std::string(read.error().kind()) +
             ">";
    return "<" + std::string(read.error().describe()) + ">";
  }
  if (*read == 0) return "<end>";
  return std::string(buffer.data(), *read);
}

class ConsoleTable : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleTable, Case) {
  const ConsoleCase& c = GetParam();
  ScriptedConsole api;
  api.input = c.input;
  api.output = c.output;
  api.answers.assign(c.answers.begin(), c.answers.end());
  api.write_limit = c.write_limit;
  api.write_error = c.write_error;
  RawStandardInput input(api);
  RawStandardOutput output(api);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    std::string got;
    if (step.is_read) {
      std::vector<char> buffer(step.size);
      got = result_of(input.read(buffer), buffer);
    } else {
      const auto written = output.write_all(step.text);
      got = written ? std::string("<ok>") : result_of(std::unexpected(written.error()), {});
    }
    EXPECT_EQ(shown(got), shown(step.result)) << "step " << i;
  }
  EXPECT_EQ(api.calls, c.calls);
  EXPECT_TRUE(api.answers.empty()) << "scripted answers left over";
}

INSTANTIATE_TEST_SUITE_P(Windows, ConsoleTable, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<ConsoleCase>& param) { return param.param.name; });

// Standard error is written through these two, without a carry, and what
// they return is ignored: a stream that takes nothing must end them.
TEST(StandardErrorWrites, EndWhenAWriteTakesNothing) {
  for (const HANDLE handle : {console, pipe}) {
    ScriptedConsole api;
    api.write_limit = 0;
    const DWORD error = handle == console ? write_console_text(api, handle, "report\n", nullptr)
                                          : write_file_bytes(api, handle, "report\n");
    EXPECT_EQ(error, error_nothing_written);
    EXPECT_EQ(api.calls, std::vector<std::string>{handle == console ? "WriteConsoleW()" : "WriteFile()"});
  }
}

}  // namespace
}  // namespace quobble::platform::windows
