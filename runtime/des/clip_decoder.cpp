#include "runtime/des/clip_decoder.h"

#include "platform/dshow.h"
#include "platform/win32.h"
#include "platform/wmsdk.h"
#include "runtime/codec/status.h"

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
        hr = codec::Decoder::Create(streams[i].type, m_decoder);
        if (FAILED(hr)) {
            m_error = "no decoder for the stream";
            return hr;
        }
        m_stream = static_cast<int>(i);
        break;
    }
    if (!m_decoder) {
        m_error = "the file has no stream of this kind";
        return VFW_E_UNSUPPORTED_STREAM;
    }
    if (output && major == MEDIATYPE_Video) {
        hr = m_decoder->SetOutputType(*output);
        if (FAILED(hr)) {
            m_error = "the decoder cannot give the group's picture format";
            return hr;
        }
    }
    return S_OK;
}

const codec::MediaType& ClipDecoder::OutputType() const { return m_decoder->OutputType(); }

// Hands the decoder the next sample of the chosen stream, or the end. A
// read that fails ends the clip where it is, as a player stops at the point
// a file cannot be read any further: the rest is black or silence, and the
// readers say what happened in the debugger output. Every call consumes
// input or ends the stream, so Next always gets somewhere.
HRESULT ClipDecoder::Feed() {
    for (;;) {
        codec::Packet packet;
        HRESULT hr = m_source->Read(packet);
        if (hr == S_FALSE) break;
        if (FAILED(hr)) {
            ReportReadStop(m_source->LastError());
            break;
        }
        if (packet.stream != m_stream) continue;
        hr = m_decoder->Send(packet);
        if (hr == codec::E_INVALID_DATA) continue;  // a damaged sample is dropped
        if (FAILED(hr)) m_error = m_decoder->LastError();
        return hr;
    }
    m_ended = true;
    return m_decoder->SendEndOfStream();
}

void ClipDecoder::ReportReadStop(const std::string& why) {
    const std::string note = "render engine: '" + m_path + "': reading stopped, the clip ends here: " + why;
    OutputDebugStringA(note.c_str());
}

HRESULT ClipDecoder::Next(codec::Frame& frame) {
    if (!m_decoder) return E_UNEXPECTED;
    for (;;) {
        HRESULT hr = m_decoder->Receive(frame);
        if (hr == S_OK) return S_OK;
        // A frame the codec rejected counts as "needs more input", so the
        // loop always consumes input.
        if (FAILED(hr) && hr != codec::E_INVALID_DATA) {
            m_error = m_decoder->LastError();
            return hr;
        }
        if (m_ended) return S_FALSE;
        hr = Feed();
        if (FAILED(hr) && hr != codec::E_INVALID_DATA) return hr;
    }
}

}  // namespace rk::des
