// The writer's input pins: one kind each, uncompressed only.
#include "runtime/asfwriter/asf_writer_filter.h"

namespace rk::asfwriter {

namespace {
bool IsPicture(const GUID& subtype) {
    return subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_I420 ||
           subtype == MEDIASUBTYPE_YV12;
}

// Rejects by returning the same code at each step, so what gets through has a picture subtype, a
// format block long enough for a VIDEOINFOHEADER, and a size within 8192 by 8192.
HRESULT CheckVideo(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video || !IsPicture(mt.subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat)
        return VFW_E_TYPE_NOT_ACCEPTED;
    auto vih = codec::MediaType(mt).VideoInfo();
    if (!vih) return VFW_E_TYPE_NOT_ACCEPTED;
    const LONG w = vih->bmiHeader.biWidth, h = vih->bmiHeader.biHeight;
    // The height may be negative, which marks a top-down picture, so both signs are bounded: 480
    // and -480 pass, 0 and -9000 do not. The width has no such meaning and must be positive.
    if (w <= 0 || w > 8192 || h == 0 || h > 8192 || h < -8192) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CheckAudio(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM) return VFW_E_TYPE_NOT_ACCEPTED;
    // Sixteen bytes are enough because a plain PCM format may leave out the trailing cbSize field
    // of WAVEFORMATEX.
    if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < 16 || !mt.pbFormat) return VFW_E_TYPE_NOT_ACCEPTED;
    auto wfx = codec::MediaType(mt).Wave();
    if (!wfx || wfx->wFormatTag != WAVE_FORMAT_PCM || wfx->wBitsPerSample != 16) return VFW_E_TYPE_NOT_ACCEPTED;
    if (wfx->nChannels < 1 || wfx->nChannels > 8 || wfx->nSamplesPerSec < 1 || wfx->nSamplesPerSec > 768000)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A 16-bit sample takes two bytes per channel, so stereo must have a block size of 4.
    if (wfx->nBlockAlign != 2 * wfx->nChannels) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}
}  // namespace

WriterInputPin::WriterInputPin(AsfWriterFilter& filter, std::wstring name, ProfileStream ps)
    : InputPin(filter, std::move(name)), m_stream(std::move(ps)) {}

// Keeps only the raw pointer, so the encoder must stay alive until it is replaced or cleared with
// null. Clearing leaves the received time and the end flag as they were; a new encoder starts both
// afresh.
void WriterInputPin::SetEncoder(StreamEncoder* encoder) {
    m_encoder = encoder;
    if (encoder) {
        m_received = 0;
        m_ended = false;
    }
}

HRESULT WriterInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    return m_stream.video ? CheckVideo(mt) : CheckAudio(mt);
}

// Offers a single type built from the profile's stream: 32-bit RGB at its size and frame time, or
// PCM at its rate and channel count. The list is empty when the profile's format cannot be read.
std::vector<rk::dshow::AmMediaType> WriterInputPin::MediaTypes() {
    codec::MediaType proposed;
    if (m_stream.video) {
        auto vih = m_stream.type.VideoInfo();
        if (!vih) return {};
        // The proposal takes the height without its sign, so a profile height of -480 is offered
        // as 480.
        LONG h = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
        proposed = codec::RgbType(vih->bmiHeader.biWidth, h, 32, vih->AvgTimePerFrame);
    } else {
        auto wfx = m_stream.type.Wave();
        if (!wfx) return {};
        proposed = codec::PcmType(wfx->nSamplesPerSec, wfx->nChannels);
    }
    AM_MEDIA_TYPE mt{};
    if (FAILED(proposed.CopyTo(mt))) return {};
    std::vector<rk::dshow::AmMediaType> types;
    types.emplace_back(mt);
    rk::dshow::FreeMediaType(mt);
    return types;
}

HRESULT WriterInputPin::OnReceive(IMediaSample* pSample) {
    if (!m_encoder) return VFW_E_WRONG_STATE;
    BYTE* p = nullptr;
    HRESULT hr = pSample->GetPointer(&p);
    if (FAILED(hr)) return hr;
    long length = pSample->GetActualDataLength();
    if (length < 0 || !p) return E_POINTER;
    REFERENCE_TIME start = 0, stop = 0;
    // A sample without times is still queued; it just does not move the received time.
    bool hasTime = SUCCEEDED(pSample->GetTime(&start, &stop));
    hr = m_encoder->Queue(pSample);
    // Counts only samples the encoder accepted, and never moves back: after a stop time of 400000,
    // one of 300000 changes nothing.
    if (SUCCEEDED(hr) && hasTime && stop > m_received) m_received = stop;
    return hr;
}

HRESULT WriterInputPin::OnEndOfStream() {
    if (!m_encoder) return VFW_E_WRONG_STATE;
    // Set before the end is queued, so the stream stops holding back the reported position even if
    // QueueEnd fails.
    m_ended = true;
    return m_encoder->QueueEnd();
}

}  // namespace rk::asfwriter
