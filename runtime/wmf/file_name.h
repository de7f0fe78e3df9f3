// File names arrive as wide strings; the file system takes bytes.
#pragma once

#include <string>

#include "platform/types.h"

namespace rk::wmf {

// Converts with the locale's character set, restoring bytes that did not
// decode when the name was widened. False when the name cannot be converted.
bool NarrowFileName(const WCHAR* pwszName, std::string& name);

// Reports a failure's details (file, what was wrong) to the debugger output.
void ReportFailure(const std::string& what);

}  // namespace rk::wmf
