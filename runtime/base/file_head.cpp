/*
 * Opens a file, makes sure it is a regular one and reads its leading bytes, leaving the head empty
 * on failure.
 */
#include "runtime/base/file_head.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/base/hresult_from_errno.h"

namespace rk::base {

HRESULT ProbeFile(const std::string& path, std::string& head, std::size_t cb) {
    head.clear();
    // Without blocking: a FIFO with no writer would block open() for ever.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return HresultFromErrno(errno, false);
    struct stat st {};
    // A folder can be opened read-only, so it is caught here, along with devices and FIFOs.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    }
    head.resize(cb);
    std::size_t got = 0;
    while (got < cb) {
        ssize_t n = ::read(fd, head.data() + got, cb - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Cuts the buffer to what was read: 5 bytes of a file when 16 were asked for leave 5.
    head.resize(got);
    ::close(fd);
    return S_OK;
}

}  // namespace rk::base
