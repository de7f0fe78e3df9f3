/*
 * Turns a pin's PCM samples into compressed packets for the muxer. Create sets up the encoder from
 * the profile and adds a converter only where the input differs; Queue wraps each sample as an
 * item, and Encode later takes the items one by one, converts if needed, sends the sound to the
 * encoder and drains its packets through HandOver. The end item flushes the converter, then the
 * encoder.
 */
#include "runtime/asfwriter/audio_stream_encoder.h"

namespace rk::asfwriter {

HRESULT AudioStreamEncoder::Create(const ProfileStream& ps, const codec::MediaType& input,
                                   std::unique_ptr<StreamEncoder>& out, std::string& error) {
    auto self = std::make_unique<AudioStreamEncoder>();
    auto wfx = ps.type.Wave();
    auto in = input.Wave();
    if (!wfx || !in || in->wBitsPerSample != 16 || in->nChannels == 0) return VFW_E_INVALIDMEDIATYPE;
    codec::AudioEncoderSettings s;
    s.subtype = ps.type.subtype;
    s.rate = wfx->nSamplesPerSec;
    s.channels = wfx->nChannels;
    // A profile bit rate of 0 falls back to the wave format's byte rate: 16000 bytes per second
    // become 128000 bits per second.
    s.bitrate = ps.bitrate ? ps.bitrate : wfx->nAvgBytesPerSec * 8;
    HRESULT hr = codec::Encoder::CreateAudio(s, self->m_encoder);
    // Either difference is enough: 48000 Hz input for a 44100 Hz profile needs a converter even
    // when the channels match.
    if (SUCCEEDED(hr) && (in->nSamplesPerSec != s.rate || in->nChannels != s.channels))
        hr = codec::AudioConverter::Create(in->nSamplesPerSec, in->nChannels, s.rate, s.channels, self->m_converter);
    if (FAILED(hr)) {
        error = self->m_encoder ? self->m_encoder->LastError() : "the profile's codec cannot be set up";
        return hr;
    }
    out = std::move(self);
    return S_OK;
}

HRESULT AudioStreamEncoder::Queue(IMediaSample* pSample) {
    Item item;
    item.sample = pSample;
    // A sample without a time is still queued, marked by hasTime being false.
    item.hasTime = SUCCEEDED(pSample->GetTime(&item.start, &item.stop));
    return Push(std::move(item));
}

HRESULT AudioStreamEncoder::Encode(Item& item, std::string& error) {
    HRESULT hr = S_OK;
    if (item.end) {
        if (m_converter) {
            m_converted.clear();
            // The converter may still hold sound, which must reach the encoder before the end of
            // stream closes it.
            if (SUCCEEDED(m_converter->Flush(m_converted)) && !m_converted.empty())
                hr = m_encoder->Send(m_converted.data(), m_converted.size(), 0);
        }
        if (SUCCEEDED(hr)) hr = m_encoder->SendEndOfStream();
    } else if (m_converter) {
        const std::span<const BYTE> bytes = item.Bytes();
        m_converted.clear();
        hr = m_converter->Convert(bytes.data(), bytes.size(), m_converted);
        if (FAILED(hr)) {
            error = m_converter->LastError();
            return hr;
        }
        // A short sample may yield no output yet; then nothing is sent and the draining below
        // still runs.
        if (!m_converted.empty()) hr = m_encoder->Send(m_converted.data(), m_converted.size(), item.start);
    } else {
        const std::span<const BYTE> bytes = item.Bytes();
        hr = m_encoder->Send(bytes.data(), bytes.size(), item.start);
    }
    if (SUCCEEDED(hr)) hr = Drain(error);
    // A reason already set by an earlier step is kept; the encoder's text only fills an empty one.
    if (FAILED(hr) && error.empty()) error = m_encoder->LastError();
    return hr;
}

HRESULT AudioStreamEncoder::Drain(std::string& error) {
    for (;;) {
        codec::Packet packet;
        HRESULT hr = m_encoder->Receive(packet);
        // S_FALSE means no packet is ready. It is a success code, so FAILED would miss it and an
        // empty packet would be handed over.
        if (hr == S_FALSE) return S_OK;
        if (FAILED(hr)) return hr;
        hr = HandOver(std::move(packet), error);
        if (FAILED(hr)) return hr;
    }
}

}  // namespace rk::asfwriter
