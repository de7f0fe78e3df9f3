/*
 * Turns a wide file name into narrow bytes, and tests whether a path opens as a regular file,
 * reading its first bytes on the way. The two functions share no state; failures of open are
 * mapped from errno to HRESULTs.
 */
#include "runtime/dshow/file_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <vector>

#include "platform/win32.h"

namespace rk::dshow {

bool NarrowFileName(LPCWSTR wide, std::string& narrow) {
    narrow.clear();
    if (!wide) return false;
    int cb = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 0) return false;
    std::vector<char> buf(static_cast<size_t>(cb));
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, buf.data(), cb, nullptr, nullptr) <= 0) return false;
    // cb counts the terminator, since -1 was passed as the length; assigning from the pointer
    // stops there and leaves it out of the string.
    narrow.assign(buf.data());
    return true;
}

HRESULT ProbeFile(const std::string& path, std::string& head, size_t cb) {
    head.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
            case ENOENT: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
            case EACCES:
            case EPERM: return E_ACCESSDENIED;
            case ENAMETOOLONG: return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
            default: return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        }
    }
    struct stat st {};
    // Opening a folder read-only succeeds on POSIX systems, so the type has to be checked on the
    // descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    }
    head.resize(cb);
    size_t got = 0;
    while (got < cb) {
        ssize_t n = ::read(fd, head.data() + got, cb - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // A 10-byte file probed with cb 16 leaves 10 bytes here, without zero padding.
    head.resize(got);
    ::close(fd);
    return S_OK;
}

}  // namespace rk::dshow
