// The first bytes of a file, read to tell its container, with the HRESULT
// that says why a file cannot be read.
#pragma once

#include <cstddef>
#include <string>

#include "platform/types.h"

namespace rk::base {

// Checks that the file can be opened for reading: S_OK, or
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND),
// E_ACCESSDENIED, HRESULT_FROM_WIN32(ERROR_INVALID_NAME) for a folder.
// Reads up to `cb` leading bytes into `head` (fewer for a short file).
HRESULT ProbeFile(const std::string& path, std::string& head, std::size_t cb);

}  // namespace rk::base
