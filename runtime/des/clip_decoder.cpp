#include "runtime/des/clip_decoder.h"

#include "platform/dshow.h"
#include "platform/win32.h"
#include "platform/wmsdk.h"

namespace rk::des {

ClipDecoder::ClipDecoder() = default;
ClipDecoder::~ClipDecoder() = default;

HRESULT ClipDecoder::Open(const std::string& path, const GUID& major, const codec::MediaType* output) {
    m_path = path;
    HRESULT hr = source::OpenMediaSource(path, m_source, &m_error);
    if (FAILED(hr)) return hr;
    if (m_source->IsProtected()) {
        m_error = "the file is protected";
        return NS_E_PROTECTED_CONTENT;
    }
    const auto& streams = m_source->Streams();
    for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].type.majortype != major) continue;
        std::unique_ptr<codec::Decoder> decoder;
        hr = codec::Decoder::Create(streams[i].type, decoder);
        if (FAILED(hr)) {
            m_error = "no decoder for the stream";
            return hr;
        }
        m_loop = std::make_unique<codec::DecodeLoop>(std::move(decoder));
        m_stream = static_cast<int>(i);
        break;
    }
    if (!m_loop) {
        m_error = "the file has no stream of this kind";
        return VFW_E_UNSUPPORTED_STREAM;
    }
    if (output && major == MEDIATYPE_Video) {
        hr = m_loop->Codec().SetOutputType(*output);
        if (FAILED(hr)) {
            m_error = "the decoder cannot give the group's picture format";
            return hr;
        }
    }
    return S_OK;
}

const codec::MediaType& ClipDecoder::OutputType() const { return m_loop->Codec().OutputType(); }

// The next sample of the chosen stream. A read that fails ends the clip
// where it is, as a player stops at the point a file cannot be read any
// further: the rest is black or silence, and the readers say what happened
// in the debugger output.
HRESULT ClipDecoder::Read(codec::Packet& packet) {
    for (;;) {
        packet = codec::Packet{};  // nothing of a skipped stream's sample stays
        HRESULT hr = m_source->Read(packet);
        if (hr == S_FALSE) return S_FALSE;
        if (FAILED(hr)) {
            ReportReadStop(m_source->LastError());
            return S_FALSE;
        }
        if (packet.stream == m_stream) return S_OK;
    }
}

void ClipDecoder::ReportReadStop(const std::string& why) {
    const std::string note = "render engine: '" + m_path + "': reading stopped, the clip ends here: " + why;
    OutputDebugStringA(note.c_str());
}

HRESULT ClipDecoder::Next(codec::Frame& frame) {
    if (!m_loop) return E_UNEXPECTED;
    HRESULT hr = m_loop->Next(frame, [this](codec::Packet& packet) { return Read(packet); });
    if (FAILED(hr)) m_error = m_loop->LastError();
    return hr;
}

}  // namespace rk::des
