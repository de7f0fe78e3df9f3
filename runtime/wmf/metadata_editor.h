// The metadata editor made by WMCreateEditor: opens a file's header and
// answers IWMHeaderInfo3 about it. Editing is not offered; Flush has nothing
// to write.
#pragma once

#include "platform/wmsdk.h"
#include "runtime/com/object.h"
#include "runtime/wmf/header_info.h"

namespace rk::wmf {

class CMetadataEditor final : public rk::com::Object<CMetadataEditor, IWMMetadataEditor, HeaderInfo> {
public:
    HRESULT Open(const WCHAR* pwszFilename) override;
    HRESULT Close() override;
    HRESULT Flush() override;

private:
    bool m_bOpen = false;
};

}  // namespace rk::wmf
