// OutputDebugStringA: the system log at debug priority, under the tool's
// name, unless a test installed a sink. With REELKNIT_DEBUG set (to anything
// but 0) each text is also mirrored to standard error, every line prefixed so
// that it stands apart from the tool's own lines; warnings are not, as
// standard error has them already.
#include "runtime/win32/debug_output.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win32.h"
#include "runtime/base/mutex.h"

namespace rk::win32 {
namespace {

struct DebugOutput {
    rk::base::Mutex mutex;
    DebugOutputSink sink GUARDED_BY(mutex);
};

DebugOutput& TheOutput() {
    static DebugOutput output;
    return output;
}

// Read once: a debugger is attached or not for the whole run.
bool MirrorRequested() {
    static const bool bMirror = [] {
        const char* sz = std::getenv("REELKNIT_DEBUG");
        return sz && *sz && std::strcmp(sz, "0") != 0;
    }();
    return bMirror;
}

void MirrorToStandardError(const std::string& text) {
    // On a terminal a status line may stand where the cursor is: clear it
    // first, so the mirrored text starts on a clean line (it is redrawn later).
    static const bool bTerminal = ::isatty(STDERR_FILENO) == 1;
    std::fputs(FormatMirrorText(text, bTerminal).c_str(), stderr);
    std::fflush(stderr);
}

void WriteDebugOutput(const char* text, bool bMirror) {
    DebugOutput& out = TheOutput();
    rk::base::MutexLock lock(out.mutex);
    if (out.sink) {
        out.sink(text);
        return;
    }
    if (bMirror && MirrorRequested()) MirrorToStandardError(text);
    // The identity is the tool's name whatever the executable is called.
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog("reelknit", LOG_PID, LOG_USER); });
    ::syslog(LOG_DEBUG, "%s", text);
}

}  // namespace

std::string FormatMirrorText(const std::string& text, bool bTerminal) {
    if (text.empty()) return {};
    std::string out = bTerminal ? "\r\033[K" : "";
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        out += kDebugPrefix;
        out.append(text, begin, end - begin);
        out += '\n';
        begin = end + 1;
    }
    return out;
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
    DebugOutput& out = TheOutput();
    rk::base::MutexLock lock(out.mutex);
    std::swap(out.sink, sink);
    return sink;
}

void OutputDebugUnmirrored(const std::string& text) { WriteDebugOutput(text.c_str(), false); }

}  // namespace rk::win32

void OutputDebugStringA(LPCSTR lpOutputString) {
    if (lpOutputString) rk::win32::WriteDebugOutput(lpOutputString, true);
}
