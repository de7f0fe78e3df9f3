// Every other container through the codec demuxer (libavformat).
#include "runtime/codec/demuxer.h"
#include "runtime/source/media_source.h"

namespace rk::source {
namespace {

// Adapts a codec demuxer to the MediaSource interface. The stream list is copied once, on
// construction, while packets, seeks, the length and the error text come straight from the demuxer
// on each call.
class GeneralSource final : public MediaSource {
public:
    explicit GeneralSource(std::unique_ptr<codec::Demuxer> demuxer) : m_demuxer(std::move(demuxer)) {
        // Keeps the demuxer's order, because Read passes packets through with their stream index
        // unchanged. The size is taken before the push, so the numbers run 0, 1, 2.
        for (const codec::StreamInfo& s : m_demuxer->Streams())
            m_streams.push_back(Stream{s.type, static_cast<int>(m_streams.size())});
    }

    HRESULT Read(codec::Packet& packet) override { return m_demuxer->ReadPacket(packet); }
    HRESULT Seek(REFERENCE_TIME time) override { return m_demuxer->Seek(time); }
    REFERENCE_TIME Duration() const override { return m_demuxer->Duration(); }
    bool IsProtected() const override { return false; }
    const std::string& LastError() const override { return m_demuxer->LastError(); }

private:
    std::unique_ptr<codec::Demuxer> m_demuxer;
};

}  // namespace

HRESULT OpenGeneralSource(const std::string& path, std::unique_ptr<MediaSource>& out, std::string* error) {
    std::unique_ptr<codec::Demuxer> demuxer;
    HRESULT hr = codec::Demuxer::Open(path, demuxer, error);
    // On failure `out` keeps what it held.
    if (FAILED(hr)) return hr;
    out = std::make_unique<GeneralSource>(std::move(demuxer));
    return S_OK;
}

}  // namespace rk::source
