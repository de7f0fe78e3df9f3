// The decoder transform (inserted by intelligent connection): compressed
// audio or video in, through codec::Decoder; out 16-bit PCM, or RGB32,
// RGB24, I420 or YV12 (I420 offered first), at any picture size asked for.
// A sample the codec rejects is skipped; any other failure aborts the run
// (the rules of codec::DecodeLoop, which the render engine shares).
// Decoding runs on the filter's own thread, so that the audio and video
// branches behind one source decode in parallel.
#include <memory>

#include "runtime/codec/decode_loop.h"
#include "runtime/codec/decoder.h"
#include "runtime/com/class_registry.h"
#include "runtime/dshow/base/transform.h"
#include "runtime/dshow/classes.h"
#include "runtime/dshow/clsids.h"
#include "runtime/dshow/media_kinds.h"

namespace rk::dshow {
namespace {

class DecoderFilter : public TransformFilter<DecoderFilter> {
public:
    DecoderFilter() : FilterObject(CLSID_RkDecoder, L"In", L"Out") { RunOnOwnThread(true); }

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        if (IsUncompressed(mt)) return VFW_E_TYPE_NOT_ACCEPTED;
        return codec::Decoder::CanDecode(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT SetInputType(const AM_MEDIA_TYPE& mt) override {
        m_loop.reset();
        std::unique_ptr<codec::Decoder> decoder;
        HRESULT hr = codec::Decoder::Create(mt, decoder);
        if (FAILED(hr)) return VFW_E_TYPE_NOT_ACCEPTED;
        m_loop = std::make_unique<codec::DecodeLoop>(std::move(decoder));
        return S_OK;
    }

    void InputDisconnected() override { m_loop.reset(); }

    std::vector<AmMediaType> OutputTypes() override {
        std::vector<AmMediaType> types;
        if (!m_loop) return types;
        for (const codec::MediaType& t : m_loop->Codec().OutputTypes()) {
            AmMediaType mt;
            if (SUCCEEDED(t.CopyTo(*mt.Ptr()))) types.push_back(std::move(mt));
        }
        return types;
    }

    HRESULT CheckOutputType(const AM_MEDIA_TYPE& mt) override {
        if (!m_loop) return VFW_E_NOT_CONNECTED;
        const std::vector<codec::MediaType>& natural = m_loop->Codec().OutputTypes();
        if (natural.empty()) return VFW_E_TYPE_NOT_ACCEPTED;
        if (natural[0].IsAudio()) {
            // Audio comes out at the stream's own rate and channels only.
            for (const codec::MediaType& t : natural)
                if (t == codec::MediaType(mt)) return S_OK;
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        return IsDecodableVideoOutput(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT SetOutputType(const AM_MEDIA_TYPE& mt) override {
        if (!m_loop) return VFW_E_NOT_CONNECTED;
        return FAILED(m_loop->Codec().SetOutputType(mt)) ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
    }

    HRESULT Transform(IMediaSample* pSample) override {
        if (!m_loop) return VFW_E_NOT_CONNECTED;
        std::span<const BYTE> bytes = SampleBytes(pSample);
        if (bytes.empty()) return S_OK;
        REFERENCE_TIME start = 0, stop = 0;
        bool hasTime = SUCCEEDED(pSample->GetTime(&start, &stop));
        HRESULT hr = m_loop->Send(bytes.data(), bytes.size(), start, pSample->IsSyncPoint() == S_OK, hasTime);
        if (hr == S_FALSE) return S_OK;  // damaged: dropped
        if (FAILED(hr)) return hr;
        return DeliverFrames();
    }

    HRESULT Drain() override {
        if (!m_loop) return S_OK;
        HRESULT hr = m_loop->SendEndOfStream();
        if (FAILED(hr)) return hr;
        return DeliverFrames();
    }

    void Discard() override {
        if (m_loop) m_loop->Flush();
    }

private:
    HRESULT DeliverFrames() {
        return m_loop->DrainTo([this](codec::Frame& frame) {
            auto sample = MediaSample::Create(std::move(frame.data), frame.start, frame.stop, frame.keyFrame);
            return DeliverOutput(sample);
        });
    }

    std::unique_ptr<codec::DecodeLoop> m_loop;
};

}  // namespace

HRESULT CreateDecoderFilter(REFIID riid, void** ppv) { return rk::com::CreateObject<DecoderFilter>(riid, ppv); }

}  // namespace rk::dshow
