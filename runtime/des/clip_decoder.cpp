#include "runtime/des/clip_decoder.h"

#include "platform/dshow.h"
#include "platform/win32.h"
#include "platform/wmsdk.h"
#include "runtime/asf/media_type.h"
#include "runtime/asf/reader.h"
#include "runtime/codec/demuxer.h"
#include "runtime/codec/status.h"
#include "runtime/des/file_name.h"

namespace rk::des {

ClipDecoder::ClipDecoder() = default;
ClipDecoder::~ClipDecoder() = default;

HRESULT ClipDecoder::Open(const std::string& path, const GUID& major, const codec::MediaType* output) {
    HRESULT hr = S_OK;
    m_path = path;
    if (LooksLikeAsf(path)) {
        m_asf = std::make_unique<asf::Reader>();
        hr = m_asf->Open(path);
        if (FAILED(hr)) {
            m_error = m_asf->LastError();
            return hr;
        }
        if (m_asf->Header().bProtected) {
            m_error = "the file is protected";
            return NS_E_PROTECTED_CONTENT;
        }
        const asf::StreamKind kind = major == MEDIATYPE_Audio ? asf::StreamKind::Audio : asf::StreamKind::Video;
        for (const auto& s : m_asf->Header().streams) {
            if (s.Kind() != kind) continue;
            std::vector<BYTE> buffer = asf::MediaTypeFromStream(s);
            const AM_MEDIA_TYPE* pmt = asf::MediaTypeFixup(buffer);
            hr = codec::Decoder::Create(*pmt, m_decoder);
            if (FAILED(hr)) {
                m_error = "no decoder for the stream";
                return hr;
            }
            m_asfStream = s.number;
            break;
        }
    } else {
        hr = codec::Demuxer::Open(path, m_demuxer, &m_error);
        if (FAILED(hr)) return hr;
        const auto& streams = m_demuxer->Streams();
        for (size_t i = 0; i < streams.size(); ++i) {
            if (streams[i].type.majortype != major) continue;
            hr = codec::Decoder::Create(streams[i].type, m_decoder);
            if (FAILED(hr)) {
                m_error = "no decoder for the stream";
                return hr;
            }
            m_demuxStream = static_cast<int>(i);
            break;
        }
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
        if (m_asf) {
            asf::MediaObject object;
            HRESULT hr = m_asf->ReadObject(object);
            if (hr == S_FALSE) break;
            if (FAILED(hr)) {
                ReportReadStop(m_asf->LastError());
                break;
            }
            if (object.streamNumber != m_asfStream) continue;
            hr = m_decoder->Send(object.data.data(), object.data.size(), object.presentationTime, object.bKeyFrame);
            if (hr == codec::E_INVALID_DATA) continue;  // a damaged sample is dropped
            if (FAILED(hr)) m_error = m_decoder->LastError();
            return hr;
        }
        codec::Packet packet;
        HRESULT hr = m_demuxer->ReadPacket(packet);
        if (hr == S_FALSE) break;
        if (FAILED(hr)) {
            ReportReadStop(m_demuxer->LastError());
            break;
        }
        if (packet.stream != m_demuxStream) continue;
        hr = m_decoder->Send(packet);
        if (hr == codec::E_INVALID_DATA) continue;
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
