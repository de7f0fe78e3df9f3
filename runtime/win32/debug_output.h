// Runtime-internal control of the debugger output, for tests.
#pragma once

#include <functional>
#include <string>

namespace rk::win32 {

using DebugOutputSink = std::function<void(const std::string&)>;

// Routes OutputDebugStringA to sink instead of the system log; an empty sink
// restores the system log. Returns the previous sink.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

// OutputDebugStringA without the REELKNIT_DEBUG mirror: for a text that
// standard error has shown already in its own form (a warning).
void OutputDebugUnmirrored(const std::string& text);

// Put before every line that REELKNIT_DEBUG mirrors to standard error.
inline constexpr const char* kDebugPrefix = "reelknit debug: ";

// The mirrored form of a debugger text: each line (the last one with or
// without its newline) prefixed and ended by a newline; on a terminal led by
// an erase of the current line.
std::string FormatMirrorText(const std::string& text, bool bTerminal);

}  // namespace rk::win32
