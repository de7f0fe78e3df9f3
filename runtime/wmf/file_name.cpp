#include "runtime/wmf/file_name.h"

#include <vector>

#include "platform/win32.h"

namespace rk::wmf {

bool NarrowFileName(const WCHAR* pwszName, std::string& name) {
    if (!pwszName) return false;
    int cb = WideCharToMultiByte(CP_ACP, 0, pwszName, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 0) return false;
    std::vector<char> buffer(static_cast<size_t>(cb));
    if (WideCharToMultiByte(CP_ACP, 0, pwszName, -1, buffer.data(), cb, nullptr, nullptr) != cb) return false;
    name.assign(buffer.data());
    return !name.empty();
}

void ReportFailure(const std::string& what) {
    std::string line = "reelknit media format: " + what + "\n";
    OutputDebugStringA(line.c_str());
}

}  // namespace rk::wmf
