// Which reader opens a file.
#pragma once

#include <string>

namespace rk::des {

// ASF files start with the Header Object's GUID.
bool LooksLikeAsf(const std::string& path);

}  // namespace rk::des
