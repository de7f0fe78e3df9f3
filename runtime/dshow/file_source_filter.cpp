// The general file source: what libavformat opens (MP4, AVI, MKV, MPEG,
// WAV...), through codec::Demuxer, one compressed output pin per stream.
#include <string>

#include "runtime/base/file_head.h"
#include "runtime/codec/demuxer.h"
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
    ~FileSourceFilter() override { StopStreaming(); }

protected:
    HRESULT OpenFile(const std::string& path) override {
        std::string head;
        HRESULT hr = base::ProbeFile(path, head, 1);
        if (FAILED(hr)) return hr;
        hr = codec::Demuxer::Open(path, m_demuxer);
        if (hr == codec::E_BAD_FORMAT) return VFW_E_UNKNOWN_FILE_TYPE;
        if (FAILED(hr)) return hr;

        unsigned audio = 0, video = 0;
        for (const codec::StreamInfo& stream : m_demuxer->Streams()) {
            AmMediaType mt;
            if (FAILED(stream.type.CopyTo(*mt.Ptr()))) return E_OUTOFMEMORY;
            std::wstring name = stream.type.IsAudio() ? L"Audio " + std::to_wstring(audio++)
                                                      : L"Video " + std::to_wstring(video++);
            AddOutputPin(std::move(name), std::move(mt));
        }
        return S_OK;
    }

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

}  // namespace

HRESULT CreateFileSourceFilter(REFIID riid, void** ppv) { return rk::com::CreateObject<FileSourceFilter>(riid, ppv); }

}  // namespace rk::dshow
