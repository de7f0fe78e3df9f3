// Converters that intelligent connection inserts between uncompressed pins:
// pictures between RGB32/RGB24/I420/YV12 at any size (codec::VideoConverter),
// and PCM of any layout to 16-bit PCM at any rate and channel count
// (codec::AudioConverter). Each offers a type close to its input first (the
// audio converter: 16-bit at the input's rate and channels), then takes
// whatever uncompressed type of its kind the downstream pin proposes. They
// connect only when the converter can make the pair of types; the render
// engine converts on its own (runtime/des).
#include <memory>

#include "runtime/codec/audio_converter.h"
#include "runtime/codec/media_type.h"
#include "runtime/codec/video_converter.h"
#include "runtime/com/class_registry.h"
#include "runtime/dshow/base/transform.h"
#include "runtime/dshow/classes.h"
#include "runtime/dshow/clsids.h"
#include "runtime/dshow/media_kinds.h"

namespace rk::dshow {
namespace {

// The result is a list of one, so callers can append it to their own proposals.
std::vector<AmMediaType> SameAsInput(TransformCore& filter) {
    std::vector<AmMediaType> types;
    types.emplace_back(filter.Input().CurrentType());
    return types;
}

class ColorConverterFilter : public TransformFilter<ColorConverterFilter> {
public:
    ColorConverterFilter() : FilterObject(CLSID_RkColorConverter, L"Input", L"XForm Out") {}

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        return IsDecodableVideoOutput(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // RGB32 and RGB24 of the input's size first (what renderers take), then
    // the input's own type.
    std::vector<AmMediaType> OutputTypes() override {
        std::vector<AmMediaType> types;
        codec::MediaType in(Input().CurrentType());
        if (auto vih = in.VideoInfo()) {
            LONG height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
            for (WORD bits : {WORD{32}, WORD{24}}) {
                AmMediaType mt;
                if (SUCCEEDED(codec::RgbType(vih->bmiHeader.biWidth, height, bits, vih->AvgTimePerFrame).CopyTo(*mt.Ptr())))
                    types.push_back(std::move(mt));
            }
        }
        for (AmMediaType& mt : SameAsInput(*this)) types.push_back(std::move(mt));
        return types;
    }
    HRESULT CheckOutputType(const AM_MEDIA_TYPE& mt) override {
        return IsDecodableVideoOutput(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT SetOutputType(const AM_MEDIA_TYPE& mt) override {
        std::unique_ptr<codec::VideoConverter> converter;
        HRESULT hr = codec::VideoConverter::Create(codec::MediaType(Input().CurrentType()), codec::MediaType(mt),
                                                   converter);
        return FAILED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
    }
};

// 16-bit PCM at the input's rate and channels: what renderers and groups take.
std::vector<AmMediaType> Pcm16Like(const AM_MEDIA_TYPE& input) {
    std::vector<AmMediaType> types;
    codec::PcmLayout in;
    // An input whose layout cannot be read gives an empty list, so the pin then has no type of its
    // own to propose.
    if (!codec::PcmLayoutOf(codec::MediaType(input), in)) return types;
    AmMediaType mt;
    if (SUCCEEDED(codec::PcmType(in.rate, in.channels).CopyTo(*mt.Ptr()))) types.push_back(std::move(mt));
    return types;
}

class AudioConverterFilter : public TransformFilter<AudioConverterFilter> {
public:
    AudioConverterFilter() : FilterObject(CLSID_RkAudioConverter, L"Input", L"Output") {}

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        return IsPcmAudio(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    std::vector<AmMediaType> OutputTypes() override { return Pcm16Like(Input().CurrentType()); }
    HRESULT CheckOutputType(const AM_MEDIA_TYPE& mt) override {
        return IsPcm16Audio(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT SetOutputType(const AM_MEDIA_TYPE& mt) override {
        codec::PcmLayout in, out;
        if (!codec::PcmLayoutOf(codec::MediaType(Input().CurrentType()), in) || !IsPcm16Audio(mt) ||
            !codec::PcmLayoutOf(codec::MediaType(mt), out))
            return VFW_E_TYPE_NOT_ACCEPTED;
        std::unique_ptr<codec::AudioConverter> converter;
        HRESULT hr = codec::AudioConverter::Create(in, out.rate, out.channels, converter);
        return FAILED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
    }
};

}  // namespace

HRESULT CreateColorConverterFilter(REFIID riid, void** ppv) { return rk::com::CreateObject<ColorConverterFilter>(riid, ppv); }
HRESULT CreateAudioConverterFilter(REFIID riid, void** ppv) { return rk::com::CreateObject<AudioConverterFilter>(riid, ppv); }

}  // namespace rk::dshow
