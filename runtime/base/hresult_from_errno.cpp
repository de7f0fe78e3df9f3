/*
 * Maps errno values to HRESULTs, with the direction of the transfer deciding the ambiguous cases.
 */
#include "runtime/base/hresult_from_errno.h"

#include <cerrno>

namespace rk::base {

HRESULT HresultFromErrno(int err, bool bWriting) {
    switch (err) {
        // A file being created need not exist, so when writing, ENOENT points to a missing folder
        // rather than a missing file.
        case ENOENT: return HRESULT_FROM_WIN32(bWriting ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        case EACCES:
        case EPERM:
        case EROFS: return E_ACCESSDENIED;
        case EMFILE:
        case ENFILE: return HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES);
        case ENOSPC:
        case EDQUOT: return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        case EFBIG: return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        case ENAMETOOLONG: return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        case EISDIR: return E_ACCESSDENIED;
        case ENOMEM: return E_OUTOFMEMORY;
        // Whatever has no closer match becomes a general write or read fault.
        default: return HRESULT_FROM_WIN32(bWriting ? ERROR_WRITE_FAULT : ERROR_READ_FAULT);
    }
}

}  // namespace rk::base
