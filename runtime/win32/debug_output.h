// Runtime-internal control of the debugger output, for tests.
#pragma once

#include <functional>
#include <string>

namespace rk::win32 {

using DebugOutputSink = std::function<void(const std::string&)>;

// Routes OutputDebugStringA to sink instead of the system log; an empty sink
// restores the system log. Returns the previous sink.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

}  // namespace rk::win32
