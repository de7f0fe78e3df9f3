// File names cross the platform as wide strings; the file system takes
// bytes, converted with the ANSI code page so that names that did not
// decode in the locale come back byte for byte.
#pragma once

#include <string>

#include "platform/types.h"

namespace rk::base {

// False when the name is null or empty or cannot be converted.
bool NarrowFileName(const WCHAR* pwszName, std::string& path);

}  // namespace rk::base
