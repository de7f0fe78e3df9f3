#include "runtime/base/log.h"

#include "platform/win32.h"

namespace rk::base {

void Log(const LogContext& context, std::string_view what) {
    // A note that cannot be made (no memory for the line) is not a failure
    // of the component making it.
    try {
        std::string line = "reelknit ";
    line += context.component;
    line += ": ";
    if (!context.instance.empty()) {
        line += context.instance;
        line += ": ";
    }
    line += what;
    line += '\n';
        OutputDebugStringA(line.c_str());
    } catch (...) {
    }
}

}  // namespace rk::base
