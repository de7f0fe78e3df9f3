// File names cross the platform as wide strings; the runtime's readers take
// the narrow bytes, converted with the ANSI code page so that names that do
// not decode in the locale come back byte for byte.
#pragma once

#include <string>

#include "platform/types.h"

namespace rk::dshow {

// False when the name is null or cannot be converted.
bool NarrowFileName(LPCWSTR wide, std::string& narrow);

// Checks that the file can be opened for reading: S_OK, or
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND),
// E_ACCESSDENIED, HRESULT_FROM_WIN32(ERROR_INVALID_NAME) for a folder.
// Reads up to `cb` leading bytes into `head` (fewer for a short file).
HRESULT ProbeFile(const std::string& path, std::string& head, size_t cb);

}  // namespace rk::dshow
