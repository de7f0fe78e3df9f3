// CLSID_WMAsfReader: reads an ASF file with rk_asf and pushes its media
// objects, still compressed, from one output pin per audio or video stream.
#include <map>
#include <string>

#include "platform/wmsdk.h"
#include "runtime/asf/media_type.h"
#include "runtime/asf/reader.h"
#include "runtime/com/class_registry.h"
#include "runtime/dshow/classes.h"
#include "runtime/dshow/source_core.h"

namespace rk::dshow {
namespace {

class AsfReaderFilter : public SourceFilter<AsfReaderFilter> {
public:
    AsfReaderFilter() : SourceFilter(CLSID_WMAsfReader) {}
    ~AsfReaderFilter() override { StopStreaming(); }

protected:
    HRESULT OpenFile(const std::string& path) override {
        HRESULT hr = m_reader.Open(path);
        if (FAILED(hr)) return hr;
        // Encrypted payloads cannot be decoded; refused before any pin exists.
        if (m_reader.Header().bProtected) {
            m_reader.Close();
            return NS_E_PROTECTED_CONTENT;
        }

        unsigned audio = 0, video = 0;
        for (const asf::StreamProps& stream : m_reader.Header().streams) {
            asf::StreamKind kind = stream.Kind();
            if (kind == asf::StreamKind::Other) continue;
            std::vector<BYTE> buffer = asf::MediaTypeFromStream(stream);
            AM_MEDIA_TYPE* pmt = asf::MediaTypeFixup(buffer);
            if (!pmt) continue;
            std::wstring name = kind == asf::StreamKind::Audio ? L"Raw Audio " + std::to_wstring(audio++)
                                                               : L"Raw Video " + std::to_wstring(video++);
            m_streamToPin[stream.number] = m_pins.size();
            AddOutputPin(std::move(name), AmMediaType(*pmt));
        }
        return S_OK;
    }

    HRESULT ReadNext(size_t& pin, CComPtr<MediaSample>& sample) override {
        asf::MediaObject object;
        HRESULT hr = m_reader.ReadObject(object);
        if (hr != S_OK) return hr;
        auto it = m_streamToPin.find(object.streamNumber);
        pin = it == m_streamToPin.end() ? m_pins.size() : it->second;
        REFERENCE_TIME start = object.presentationTime;
        REFERENCE_TIME stop = object.duration > 0 ? start + object.duration : start - 1;
        sample = MediaSample::Create(std::move(object.data), start, stop, object.bKeyFrame, object.bDiscontinuity);
        return S_OK;
    }

    LONGLONG Duration() override { return static_cast<LONGLONG>(m_reader.Header().Duration()); }
    HRESULT Rewind() override { return m_reader.IsOpen() ? m_reader.Rewind() : S_OK; }

private:
    asf::Reader m_reader;
    std::map<std::uint16_t, size_t> m_streamToPin;
};

}  // namespace

HRESULT CreateAsfReaderFilter(REFIID riid, void** ppv) { return rk::com::CreateObject<AsfReaderFilter>(riid, ppv); }

}  // namespace rk::dshow
