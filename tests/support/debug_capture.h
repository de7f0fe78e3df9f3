// Collects what reaches the debugger output while it lives (the runtime's
// notes on skipped damage, for example).
#pragma once

#include <string>
#include <vector>

#include "runtime/win32/debug_output.h"

namespace rk::testsupport {

class DebugCapture {
public:
    DebugCapture() : m_previous(rk::win32::SetDebugOutputSink([this](const std::string& s) { lines.push_back(s); })) {}
    ~DebugCapture() { rk::win32::SetDebugOutputSink(m_previous); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // Every line joined, one per line, for searching.
    std::string Text() const {
        std::string all;
        for (const std::string& s : lines) all += s + "\n";
        return all;
    }
    std::vector<std::string> lines;

private:
    rk::win32::DebugOutputSink m_previous;
};

}  // namespace rk::testsupport
