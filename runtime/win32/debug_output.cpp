// OutputDebugStringA: the system log at debug priority, under the tool's
// name, unless a test installed a sink.
#include "runtime/win32/debug_output.h"

#include <syslog.h>

#include <mutex>

#include "platform/win32.h"

namespace rk::win32 {
namespace {

struct DebugOutput {
    std::mutex mutex;
    DebugOutputSink sink;
};

DebugOutput& TheOutput() {
    static DebugOutput output;
    return output;
}

}  // namespace

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
    DebugOutput& out = TheOutput();
    std::lock_guard lock(out.mutex);
    std::swap(out.sink, sink);
    return sink;
}

}  // namespace rk::win32

void OutputDebugStringA(LPCSTR lpOutputString) {
    if (!lpOutputString) return;
    auto& out = rk::win32::TheOutput();
    std::lock_guard lock(out.mutex);
    if (out.sink) {
        out.sink(lpOutputString);
        return;
    }
    // The identity is the tool's name whatever the executable is called.
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog("reelknit", LOG_PID, LOG_USER); });
    ::syslog(LOG_DEBUG, "%s", lpOutputString);
}
