// Failures of the media-format runtime, told to the debugger output.
#pragma once

#include <string>

namespace rk::wmf {

// Reports a failure's details (file, what was wrong) to the debugger output.
void ReportFailure(const std::string& what);

}  // namespace rk::wmf
