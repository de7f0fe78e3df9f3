// Converters that intelligent connection inserts between uncompressed pins:
// pictures between RGB32/RGB24/I420/YV12 at any size (codec::VideoConverter),
// and PCM of any layout to 16-bit PCM at any rate and channel count
// (codec::AudioConverter). Each offers a type close to its input first (the
// audio converter: 16-bit at the input's rate and channels), then takes
// whatever uncompressed type of its kind the downstream pin proposes.
#include <cstring>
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

// Converts one picture per sample and keeps no picture data between samples, so it needs neither
// Drain nor Discard. The converter is built when the output connects, because only then are both
// types known.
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
            // A negative biHeight marks a top-down bitmap, so the size is its absolute value: -480
            // and 480 both propose 480 rows.
            LONG height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
            for (WORD bits : {WORD{32}, WORD{24}}) {
                AmMediaType mt;
                if (SUCCEEDED(codec::RgbType(vih->bmiHeader.biWidth, height, bits, vih->AvgTimePerFrame).CopyTo(*mt.Ptr())))
                    types.push_back(std::move(mt));
            }
        }
        // Added even when the input has no video info block, so the list is not empty in that
        // case.
        for (AmMediaType& mt : SameAsInput(*this)) types.push_back(std::move(mt));
        return types;
    }
    // Looks at the proposed type alone. Whether this input can be turned into it is settled in
    // SetOutputType, where creating the converter may still fail and undo the connection.
    HRESULT CheckOutputType(const AM_MEDIA_TYPE& mt) override {
        return IsDecodableVideoOutput(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT SetOutputType(const AM_MEDIA_TYPE& mt) override {
        // Drops the converter of an earlier connection, which was built for other types.
        m_converter.reset();
        HRESULT hr = codec::VideoConverter::Create(codec::MediaType(Input().CurrentType()), codec::MediaType(mt),
                                                   m_converter);
        return FAILED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
    }

    HRESULT Transform(IMediaSample* pSample) override {
        if (!m_converter) return VFW_E_NOT_CONNECTED;
        std::span<const BYTE> bytes = SampleBytes(pSample);
        std::vector<BYTE> out;
        // A short picture (damaged upstream) is dropped, not fatal.
        if (bytes.empty() || FAILED(m_converter->Convert(bytes.data(), bytes.size(), out))) return S_OK;
        REFERENCE_TIME start = 0, stop = 0;
        // An untimed input must give an untimed output: the zeros passed to Create are only
        // placeholders, and SetTime with nulls removes them again.
        bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
        auto sample = MediaSample::Create(std::move(out), start, stop, true);
        if (!timed) sample->SetTime(nullptr, nullptr);
        return DeliverOutput(sample);
    }

private:
    std::unique_ptr<codec::VideoConverter> m_converter;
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

// Converts a continuous PCM stream. The converter may hold audio back between samples, so output
// buffers need not match input buffers one to one, and output times are counted from the samples
// delivered instead of copied from the input.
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
        m_converter.reset();
        m_outRate = out.rate;
        // Bytes of one sample across all channels, at two bytes each: 4 for stereo, 2 for mono.
        m_outBlock = static_cast<size_t>(out.channels) * 2;
        HRESULT hr = codec::AudioConverter::Create(in, out.rate, out.channels, m_converter);
        return FAILED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
    }

    HRESULT Transform(IMediaSample* pSample) override {
        if (!m_converter) return VFW_E_NOT_CONNECTED;
        std::span<const BYTE> bytes = SampleBytes(pSample);
        REFERENCE_TIME start = 0, stop = 0;
        // Only the first timed sample after Discard sets the base; later input times are ignored,
        // so a gap between them does not show in the output. This comes before the empty check, so
        // a sample without data can still set the base.
        if (!m_clockSet && SUCCEEDED(pSample->GetTime(&start, &stop))) {
            m_base = start;
            m_clockSet = true;
        }
        if (bytes.empty()) return S_OK;
        std::vector<BYTE> out;
        HRESULT hr = m_converter->Convert(bytes.data(), bytes.size(), out);
        // Unlike a bad picture in the colour converter, a failed conversion is returned, and
        // Process reports it to the graph.
        if (FAILED(hr)) return hr;
        return DeliverPcm(std::move(out));
    }

    // Hands out the tail the converter still holds. ProcessEndOfStream calls this before it passes
    // end of stream on, so the tail arrives ahead of it.
    HRESULT Drain() override {
        if (!m_converter) return S_OK;
        std::vector<BYTE> out;
        HRESULT hr = m_converter->Flush(out);
        if (FAILED(hr)) return hr;
        return DeliverPcm(std::move(out));
    }

    // Restarts the clock and empties the converter into a throwaway buffer, so that audio from
    // before a flush or a stop is not heard at the start of the next stretch. The converter itself
    // stays, since the connection and its types are unchanged.
    void Discard() override {
        m_clockSet = false;
        m_delivered = 0;
        if (m_converter) {
            std::vector<BYTE> dropped;
            m_converter->Flush(dropped);
        }
    }

private:
    // Times follow the samples handed out, from the first input time on.
    HRESULT DeliverPcm(std::vector<BYTE> out) {
        // Empty output is normal while the converter is still gathering input. A zero block size
        // would divide by zero below.
        if (out.empty() || m_outBlock == 0) return S_OK;
        long long samples = static_cast<long long>(out.size() / m_outBlock);
        // Both times come from the running total, so rounding does not add up and each buffer
        // starts where the last one stopped. At 48000 Hz stereo, 4096 bytes are 1024 samples: with
        // base 0 the first buffer runs from 0 to 213333 and the second from 213333 to 426666, in
        // units of 100 ns.
        REFERENCE_TIME start = m_base + m_delivered * 10000000LL / m_outRate;
        m_delivered += samples;
        REFERENCE_TIME stop = m_base + m_delivered * 10000000LL / m_outRate;
        return DeliverOutput(MediaSample::Create(std::move(out), start, stop, true));
    }

    std::unique_ptr<codec::AudioConverter> m_converter;
    DWORD m_outRate = 0;
    size_t m_outBlock = 0;
    bool m_clockSet = false;
    REFERENCE_TIME m_base = 0;
    // Counted per channel since the last Discard, at the output rate, not the input's.
    long long m_delivered = 0;
};

}  // namespace

HRESULT CreateColorConverterFilter(REFIID riid, void** ppv) { return rk::com::CreateObject<ColorConverterFilter>(riid, ppv); }
HRESULT CreateAudioConverterFilter(REFIID riid, void** ppv) { return rk::com::CreateObject<AudioConverterFilter>(riid, ppv); }

}  // namespace rk::dshow
