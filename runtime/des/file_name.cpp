#include "runtime/des/file_name.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/win32.h"

namespace rk::des {

bool NarrowPath(const WCHAR* pwszName, std::string& path) {
    if (!pwszName || !*pwszName) return false;
    int cb = WideCharToMultiByte(CP_ACP, 0, pwszName, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 0) return false;
    std::vector<char> buffer(static_cast<size_t>(cb));
    if (WideCharToMultiByte(CP_ACP, 0, pwszName, -1, buffer.data(), cb, nullptr, nullptr) != cb) return false;
    path.assign(buffer.data());
    return !path.empty();
}

bool LooksLikeAsf(const std::string& path) {
    // 75B22630-668E-11CF-A6D9-00AA0062CE6C, stored little-endian.
    static const unsigned char kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    unsigned char buf[16];
    return std::fread(buf, 1, sizeof buf, f.get()) == sizeof buf && std::equal(buf, buf + 16, kHeader);
}

}  // namespace rk::des
