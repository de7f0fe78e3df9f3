/*
 * Puts a fixed prefix and a newline around failure text for OutputDebugStringA.
 */
#include "runtime/wmf/file_name.h"

#include "platform/win32.h"

namespace rk::wmf {

void ReportFailure(const std::string& what) {
    std::string line = "reelknit media format: " + what + "\n";
    OutputDebugStringA(line.c_str());
}

}  // namespace rk::wmf
