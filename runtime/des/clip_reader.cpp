#include "runtime/des/clip_reader.h"

#include "platform/dshow.h"
#include "platform/win32.h"
#include "platform/wmsdk.h"

namespace rk::des {

ClipReader::ClipReader() = default;
ClipReader::~ClipReader() = default;

HRESULT ClipReader::Open(const std::string& path, const GUID& major, std::string& error) {
    m_path = path;
    HRESULT hr = source::OpenMediaSource(path, m_source, &error);
    if (FAILED(hr)) return hr;
    if (m_source->IsProtected()) {
        error = "the file is protected";
        return NS_E_PROTECTED_CONTENT;
    }
    const auto& streams = m_source->Streams();
    for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].type.majortype != major) continue;
        m_type = streams[i].type;
        m_stream = static_cast<int>(i);
        return S_OK;
    }
    error = "the file has no stream of this kind";
    return VFW_E_UNSUPPORTED_STREAM;
}

// A read that fails ends the clip where it is, as a player stops at the
// point a file cannot be read any further: the rest is black or silence,
// and the readers say what happened in the debugger output.
HRESULT ClipReader::Read(codec::Packet& packet) {
    if (!m_source || m_stream < 0) return S_FALSE;
    for (;;) {
        packet = codec::Packet{};  // nothing of a skipped stream's sample stays
        HRESULT hr = m_source->Read(packet);
        if (hr == S_FALSE) return S_FALSE;
        // A file cut short or replaced under the reader is no damage to
        // play past: what it would give is not what the user chose.
        if (hr == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)) {
            OutputDebugStringA(("render engine: '" + m_path + "': " + m_source->LastError()).c_str());
            return hr;
        }
        if (FAILED(hr)) {
            ReportReadStop(m_source->LastError());
            return S_FALSE;
        }
        if (packet.stream == m_stream) return S_OK;
    }
}

void ClipReader::ReportReadStop(const std::string& why) {
    const std::string note = "render engine: '" + m_path + "': reading stopped, the clip ends here: " + why;
    OutputDebugStringA(note.c_str());
}

HRESULT MakeClipDecoder(const codec::MediaType& compressed, const GUID& major, const codec::MediaType* output,
                        std::unique_ptr<codec::DecodeLoop>& out, std::string& error) {
    std::unique_ptr<codec::Decoder> decoder;
    HRESULT hr = codec::Decoder::Create(compressed, decoder);
    if (FAILED(hr)) {
        error = "no decoder for the stream";
        return hr;
    }
    if (output && major == MEDIATYPE_Video) {
        hr = decoder->SetOutputType(*output);
        if (FAILED(hr)) {
            error = "the decoder cannot give the group's picture format";
            return hr;
        }
    }
    out = std::make_unique<codec::DecodeLoop>(std::move(decoder));
    return S_OK;
}

}  // namespace rk::des
