#include "runtime/base/log.h"

#include "platform/win32.h"
#include "runtime/win32/user_warning.h"

namespace rk::base {
namespace {

std::string Line(const LogContext& context, std::string_view what) {
    std::string line = "reelknit ";
    line += context.component;
    line += ": ";
    if (!context.instance.empty()) {
        line += context.instance;
        line += ": ";
    }
    line += what;
    return line;
}

}  // namespace

// A note that cannot be made (no memory for the line) is not a failure of
// the component making it.
void Log(const LogContext& context, std::string_view what) {
    try {
        OutputDebugStringA((Line(context, what) + '\n').c_str());
    } catch (...) {
    }
}

void LogOnce(const LogContext& context, std::string_view what) {
    try {
        win32::NoteDebugOnce(Line(context, what) + '\n');
    } catch (...) {
    }
}

std::string Quoted(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '\'';
    quoted += name;
    quoted += '\'';
    return quoted;
}

void NoteFailedFile(std::string_view file, std::string_view reason, HRESULT hr) {
    win32::NoteFailedFile(std::string(file), std::string(reason), hr);
}

}  // namespace rk::base
