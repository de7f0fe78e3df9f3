// What the fuzz targets share: debugger output silenced (the reader notes
// every damaged packet), and a hard stop for a read loop that does not end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/win32/debug_output.h"

namespace rk::fuzz {

inline void Quiet() {
    static const bool once = [] {
        rk::win32::SetDebugOutputSink([](const std::string&) {});
        return true;
    }();
    (void)once;
}

// A loop that ran more often than its input could account for is a bug the
// fuzzer must report, not wait out.
[[noreturn]] inline void Runaway(const char* what) {
    std::fprintf(stderr, "runaway loop: %s\n", what);
    std::abort();
}

}  // namespace rk::fuzz
