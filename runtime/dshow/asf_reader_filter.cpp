// CLSID_WMAsfReader: reads an ASF file with rk_asf and pushes its media
// objects, still compressed, from one output pin per audio or video stream.
#include <cwchar>
#include <map>

#include "runtime/asf/media_type.h"
#include "runtime/asf/reader.h"
#include "runtime/com/class_registry.h"
#include "runtime/dshow/file_name.h"
#include "runtime/dshow/source_core.h"

namespace rk::dshow {
namespace {

class AsfReaderFilter : public FilterObject<AsfReaderFilter, SourceCore, IFileSourceFilter, IMediaSeeking> {
public:
    AsfReaderFilter() : FilterObject(CLSID_WMAsfReader) {}
    ~AsfReaderFilter() override { StopStreaming(); }

    HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override {
        if (!pszFileName) return E_POINTER;
        std::lock_guard lock(StateLock());
        // Pins live as long as the filter, so a loaded file stays.
        if (Loaded()) return E_UNEXPECTED;
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        std::string path;
        if (!NarrowFileName(pszFileName, path) || path.empty()) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        HRESULT hr = m_reader.Open(path);
        if (FAILED(hr)) return hr;

        unsigned audio = 0, video = 0;
        for (const asf::StreamProps& stream : m_reader.Header().streams) {
            asf::StreamKind kind = stream.Kind();
            if (kind == asf::StreamKind::Other) continue;
            std::vector<BYTE> buffer = asf::MediaTypeFromStream(stream);
            AM_MEDIA_TYPE* pmt = asf::MediaTypeFixup(buffer);
            if (!pmt) continue;
            wchar_t name[32];
            if (kind == asf::StreamKind::Audio)
                std::swprintf(name, 32, L"Raw Audio %u", audio++);
            else
                std::swprintf(name, 32, L"Raw Video %u", video++);
            std::vector<AmMediaType> types;
            types.emplace_back(*pmt);
            m_streamToPin[stream.number] = m_pins.size();
            m_pins.push_back(std::make_unique<FixedTypeOutputPin>(*this, name, std::move(types)));
        }
        m_fileName = pszFileName;
        return S_OK;
    }

    HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override {
        std::lock_guard lock(StateLock());
        return GetCurFileImpl(ppszFileName, pmt);
    }

    // IMediaSeeking: the length only.
    HRESULT GetCapabilities(DWORD* pCapabilities) override {
        if (!pCapabilities) return E_POINTER;
        *pCapabilities = 0;
        return S_OK;
    }
    HRESULT GetDuration(LONGLONG* pDuration) override { return GetDurationImpl(pDuration); }
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override {
        if (!pCurrent) return E_POINTER;
        *pCurrent = 0;
        return S_OK;
    }
    HRESULT GetStopPosition(LONGLONG* pStop) override { return GetDurationImpl(pStop); }
    HRESULT SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }

protected:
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

rk::com::ClassRegistration g_registration(CLSID_WMAsfReader, rk::com::FactoryFor<AsfReaderFilter>());

}  // namespace
}  // namespace rk::dshow
