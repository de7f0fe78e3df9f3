// CLSID_WMAsfReader: reads an ASF file through the ASF media source and
// pushes its media objects, still compressed, from one output pin per audio
// or video stream.
#include "platform/wmsdk.h"
#include "runtime/com/class_registry.h"
#include "runtime/dshow/classes.h"
#include "runtime/dshow/source_core.h"

namespace rk::dshow {
namespace {

class AsfReaderFilter : public SourceFilter<AsfReaderFilter> {
public:
    AsfReaderFilter() : SourceFilter(CLSID_WMAsfReader) {}

protected:
    HRESULT OpenFile(const std::string& path, std::string& error) override {
        HRESULT hr = source::OpenAsfSource(path, m_source, &error);
        if (FAILED(hr)) return hr;
        // Encrypted payloads cannot be decoded; refused before any pin exists.
        if (m_source->IsProtected()) {
            m_source.reset();
            error = "the file is protected";
            return NS_E_PROTECTED_CONTENT;
        }
        return AddStreamPins(L"Raw Audio ", L"Raw Video ");
    }
};

}  // namespace

HRESULT CreateAsfReaderFilter(REFIID riid, void** ppv) { return rk::com::CreateObject<AsfReaderFilter>(riid, ppv); }

}  // namespace rk::dshow
