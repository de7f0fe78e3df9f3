// The runtime's warnings: one line each, said once, beside the debugger
// output; on a terminal clear of a status line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/win32/debug_output.h"
#include "runtime/win32/user_warning.h"

namespace {

// The third expectation of a terminal is the prefix alone: the carriage return goes back to column
// 0 and ESC[K erases to the line's end, so a longer status line leaves no tail.
TEST(UserWarning, IsOneLineAndClearsAStatusLineOnATerminal) {
    EXPECT_EQ(rk::win32::FormatWarning("b.wmv: lost", false), "warning: b.wmv: lost\n");
    EXPECT_EQ(rk::win32::FormatWarning("b.wmv: lost", true), "\r\033[Kwarning: b.wmv: lost\n");
}

TEST(UserWarning, EachTextIsSaidOnceAndReachesTheDebuggerOutputToo) {
    std::vector<std::string> warnings, debug;
    // Both setters hand back the sink they replace. The new ones refer to local vectors, so the
    // old ones go back before the test ends.
    auto previousDebug = rk::win32::SetDebugOutputSink([&debug](const std::string& s) { debug.push_back(s); });
    auto previous = rk::win32::SetWarningSink([&warnings](const std::string& s) { warnings.push_back(s); });
    rk::win32::WarnUserOnce("a.wmv: one");
    rk::win32::WarnUserOnce("a.wmv: one");
    rk::win32::WarnUserOnce("b.wmv: one");
    rk::win32::NoteDebugOnce("note");
    rk::win32::NoteDebugOnce("note");
    rk::win32::SetWarningSink(previous);
    rk::win32::SetDebugOutputSink(previousDebug);
    EXPECT_EQ(warnings, (std::vector<std::string>{"a.wmv: one", "b.wmv: one"}));
    // Debug text carries the prefix but no newline, and the note reaches this sink alone.
    EXPECT_EQ(debug, (std::vector<std::string>{"warning: a.wmv: one", "warning: b.wmv: one", "note"}));
}

}  // namespace
