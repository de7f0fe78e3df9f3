// The general file source: what libavformat opens (MP4, AVI, MKV, MPEG,
// WAV...), through codec::Demuxer, one compressed output pin per stream.
#include <cwchar>

#include "runtime/codec/demuxer.h"
#include "runtime/codec/status.h"
#include "runtime/com/class_registry.h"
#include "runtime/dshow/clsids.h"
#include "runtime/dshow/file_name.h"
#include "runtime/dshow/source_core.h"

namespace rk::dshow {
namespace {

class FileSourceFilter : public FilterObject<FileSourceFilter, SourceCore, IFileSourceFilter, IMediaSeeking> {
public:
    FileSourceFilter() : FilterObject(CLSID_RkFileSource) {}
    ~FileSourceFilter() override { StopStreaming(); }

    HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override {
        if (!pszFileName) return E_POINTER;
        std::lock_guard lock(StateLock());
        if (Loaded()) return E_UNEXPECTED;
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        std::string path;
        if (!NarrowFileName(pszFileName, path) || path.empty()) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        std::string head;
        HRESULT hr = ProbeFile(path, head, 1);
        if (FAILED(hr)) return hr;
        hr = codec::Demuxer::Open(path, m_demuxer);
        if (hr == codec::E_BAD_FORMAT) return VFW_E_UNKNOWN_FILE_TYPE;
        if (FAILED(hr)) return hr;

        unsigned audio = 0, video = 0;
        for (const codec::StreamInfo& stream : m_demuxer->Streams()) {
            AmMediaType mt;
            if (FAILED(stream.type.CopyTo(*mt.Ptr()))) return E_OUTOFMEMORY;
            wchar_t name[32];
            if (stream.type.IsAudio())
                std::swprintf(name, 32, L"Audio %u", audio++);
            else
                std::swprintf(name, 32, L"Video %u", video++);
            std::vector<AmMediaType> types;
            types.push_back(std::move(mt));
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
        codec::Packet packet;
        HRESULT hr = m_demuxer->ReadPacket(packet);
        if (hr != S_OK) return hr;
        pin = packet.stream >= 0 ? static_cast<size_t>(packet.stream) : m_pins.size();
        REFERENCE_TIME start = packet.start;
        REFERENCE_TIME stop = packet.duration > 0 ? start + packet.duration : start - 1;
        sample = MediaSample::Create(std::move(packet.data), start, stop, packet.keyFrame);
        if (!packet.hasTime) sample->SetTime(nullptr, nullptr);
        return S_OK;
    }

    LONGLONG Duration() override { return m_demuxer ? m_demuxer->Duration() : 0; }
    HRESULT Rewind() override { return m_demuxer ? m_demuxer->Seek(0) : S_OK; }

private:
    std::unique_ptr<codec::Demuxer> m_demuxer;
};

rk::com::ClassRegistration g_registration(CLSID_RkFileSource, rk::com::FactoryFor<FileSourceFilter>());

}  // namespace
}  // namespace rk::dshow
