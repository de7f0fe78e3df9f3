/*
 * Prints each warning once, to standard error or to a test's sink, and passes it on to the
 * debugger output. One process-wide record, guarded by a single mutex, holds the texts already
 * said, the sink and the last failed file. Warnings and debug notes are remembered in separate
 * sets, so the same text can appear once as each. A failure stored by NoteFailedFile is handed out
 * by RkFailedFileNote when the same HRESULT is asked for.
 */
#include "runtime/win32/user_warning.h"

#include <unistd.h>

#include <cstdio>
#include <set>

#include "platform/win32.h"
#include "runtime/base/mutex.h"
#include "runtime/win32/debug_output.h"

namespace rk::win32 {
namespace {

struct Said {
    rk::base::Mutex mutex;
    std::set<std::string> warnings GUARDED_BY(mutex);
    std::set<std::string> notes GUARDED_BY(mutex);
    WarningSink sink GUARDED_BY(mutex);
    HRESULT failedHr GUARDED_BY(mutex) = S_OK;
    std::string failedNote GUARDED_BY(mutex);  // "<file>: <why>" for failedHr
};

Said& TheSaid() {
    static Said said;
    return said;
}

}  // namespace

std::string FormatWarning(const std::string& text, bool bTerminal) {
    return (bTerminal ? "\r\033[K" : "") + std::string("warning: ") + text + "\n";
}

void WarnUserOnce(const std::string& text) {
    Said& s = TheSaid();
    {
        rk::base::MutexLock lock(s.mutex);
        // The insert is also the test: of two threads bringing the same text, only the one whose
        // insert succeeds goes on.
        if (!s.warnings.insert(text).second) return;
        if (s.sink) {
            s.sink(text);
        } else {
            // One write, so that a status line drawn by another thread
            // cannot land inside the warning.
            static const bool bTerminal = ::isatty(STDERR_FILENO) == 1;
            std::fputs(FormatWarning(text, bTerminal).c_str(), stderr);
            std::fflush(stderr);
        }
    }
    // Standard error has the line already; REELKNIT_DEBUG does not repeat it.
    OutputDebugUnmirrored("warning: " + text);
}

void NoteDebugOnce(const std::string& text) {
    Said& s = TheSaid();
    {
        rk::base::MutexLock lock(s.mutex);
        if (!s.notes.insert(text).second) return;
    }
    OutputDebugStringA(text.c_str());
}

void NoteFailedFile(const std::string& file, const std::string& reason, HRESULT hr) {
    Said& s = TheSaid();
    rk::base::MutexLock lock(s.mutex);
    s.failedHr = hr;
    s.failedNote = file + ": " + reason;
}

WarningSink SetWarningSink(WarningSink sink) {
    Said& s = TheSaid();
    rk::base::MutexLock lock(s.mutex);
    // The swap leaves the old sink in the parameter, which is then returned.
    std::swap(s.sink, sink);
    s.warnings.clear();
    s.notes.clear();
    s.failedHr = S_OK;
    s.failedNote.clear();
    return sink;
}

}  // namespace rk::win32

LPCSTR RkFailedFileNote(HRESULT hr) {
    rk::win32::Said& s = rk::win32::TheSaid();
    rk::base::MutexLock lock(s.mutex);
    // FAILED also rules out S_OK, the value failedHr has while nothing is noted.
    return FAILED(hr) && s.failedHr == hr && !s.failedNote.empty() ? s.failedNote.c_str() : nullptr;
}
