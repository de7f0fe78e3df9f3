// Wide file names to the bytes the file system takes, through the locale's
// character set (bytes that did not decode when widened come back as they were).
#pragma once

#include <string>

#include "platform/types.h"

namespace rk::des {

bool NarrowPath(const WCHAR* pwszName, std::string& path);

// ASF files start with the Header Object's GUID.
bool LooksLikeAsf(const std::string& path);

}  // namespace rk::des
