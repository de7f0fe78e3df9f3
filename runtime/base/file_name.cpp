/*
 * Converts a wide file name to bytes in two passes, one to measure and one to fill.
 */
#include "runtime/base/file_name.h"

#include <vector>

#include "platform/win32.h"

namespace rk::base {

bool NarrowFileName(const WCHAR* pwszName, std::string& path) {
    path.clear();
    if (!pwszName || !*pwszName) return false;
    // A length of -1 includes the terminator in the count, so a result of 1 means no characters.
    int cb = WideCharToMultiByte(CP_ACP, 0, pwszName, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 0) return false;
    std::vector<char> buffer(static_cast<size_t>(cb));
    if (WideCharToMultiByte(CP_ACP, 0, pwszName, -1, buffer.data(), cb, nullptr, nullptr) != cb) return false;
    path.assign(buffer.data());
    return !path.empty();
}

}  // namespace rk::base
