// The general file source: whatever the media sources read (MP4, AVI, MKV,
// MPEG, WAV... through libavformat), one compressed output pin per stream.
#include "platform/wmsdk.h"
#include "runtime/base/file_head.h"
#include "runtime/codec/status.h"
#include "runtime/com/class_registry.h"
#include "runtime/dshow/classes.h"
#include "runtime/dshow/clsids.h"
#include "runtime/dshow/source_core.h"

namespace rk::dshow {
namespace {

class FileSourceFilter : public SourceFilter<FileSourceFilter> {
public:
    FileSourceFilter() : SourceFilter(CLSID_RkFileSource) {}

protected:
    HRESULT OpenFile(const std::string& path, std::string& error) override {
        std::string head;
        HRESULT hr = base::ProbeFile(path, head, 1);
        if (FAILED(hr)) return hr;
        hr = source::OpenMediaSource(path, m_source, &error);
        if (hr == codec::E_BAD_FORMAT) return VFW_E_UNKNOWN_FILE_TYPE;
        if (FAILED(hr)) return hr;
        if (m_source->IsProtected()) {
            m_source.reset();
            error = "the file is protected";
            return NS_E_PROTECTED_CONTENT;
        }
        return AddStreamPins(L"Audio ", L"Video ");
    }
};

}  // namespace

HRESULT CreateFileSourceFilter(REFIID riid, void** ppv) { return rk::com::CreateObject<FileSourceFilter>(riid, ppv); }

}  // namespace rk::dshow
