// The decoder transform (inserted by intelligent connection): compressed
// audio or video in, through codec::Decoder; out 16-bit PCM, or RGB32,
// RGB24, I420 or YV12 (I420 offered first), at any picture size asked for.
// It connects and describes what the codec gives; the render engine does the
// decoding itself (runtime/des).
#include <memory>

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
    DecoderFilter() : FilterObject(CLSID_RkDecoder, L"In", L"Out") {}

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        if (IsUncompressed(mt)) return VFW_E_TYPE_NOT_ACCEPTED;
        return codec::Decoder::CanDecode(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT SetInputType(const AM_MEDIA_TYPE& mt) override {
        m_decoder.reset();
        HRESULT hr = codec::Decoder::Create(mt, m_decoder);
        return FAILED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
    }

    void InputDisconnected() override { m_decoder.reset(); }

    std::vector<AmMediaType> OutputTypes() override {
        std::vector<AmMediaType> types;
        if (!m_decoder) return types;
        for (const codec::MediaType& t : m_decoder->OutputTypes()) {
            AmMediaType mt;
            if (SUCCEEDED(t.CopyTo(*mt.Ptr()))) types.push_back(std::move(mt));
        }
        return types;
    }

    HRESULT CheckOutputType(const AM_MEDIA_TYPE& mt) override {
        if (!m_decoder) return VFW_E_NOT_CONNECTED;
        const std::vector<codec::MediaType>& natural = m_decoder->OutputTypes();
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
        if (!m_decoder) return VFW_E_NOT_CONNECTED;
        return FAILED(m_decoder->SetOutputType(mt)) ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
    }

private:
    std::unique_ptr<codec::Decoder> m_decoder;
};

}  // namespace

HRESULT CreateDecoderFilter(REFIID riid, void** ppv) { return rk::com::CreateObject<DecoderFilter>(riid, ppv); }

}  // namespace rk::dshow
