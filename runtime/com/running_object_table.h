// Runtime-internal view of the running object table, for tests and
// diagnostics.
#pragma once

#include <string>
#include <vector>

namespace rk::com {

// Display names of every registered object, in order of registration.
std::vector<std::wstring> ListRunningObjects();

}  // namespace rk::com
