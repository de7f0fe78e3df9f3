// A scripted input's profile: stream configurations that hand out their
// media type, "_VBRENABLED" and buffer window, copied out by GetStream and
// written back only by ReconfigStream, as the real profile does.
#pragma once

#include <vector>

#include "fakes.h"
#include "platform/atlbase.h"

namespace fake {

CComPtr<IWMProfile> MakeProfile(const std::vector<StreamDef>& streams);

}  // namespace fake
