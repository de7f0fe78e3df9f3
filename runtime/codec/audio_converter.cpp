#include "runtime/codec/ff_audio_converter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "runtime/codec/av_util.h"
#include "runtime/codec/channel_mix.h"
#include "runtime/codec/media_type.h"

namespace rk::codec::ff {
namespace {

// Input is cut into pieces of this many samples so no single call needs a
// huge output buffer.
constexpr int kChunk = 1 << 16;

bool ValidRate(DWORD rate) { return rate >= 1 && rate <= static_cast<DWORD>(kMaxRate); }
bool ValidChannels(WORD ch) { return ch >= 1 && ch <= 8; }

// swresample's name for the samples as they lie in memory (24-bit samples
// are widened to 32 bits first).
AVSampleFormat SampleFormatOf(const PcmLayout& l) {
    // 64 bits means double; any other float size is taken as 32-bit, so the layout has to be
    // checked before this is called.
    if (l.isFloat) return l.bits == 64 ? AV_SAMPLE_FMT_DBL : AV_SAMPLE_FMT_FLT;
    switch (l.bits) {
        case 8: return AV_SAMPLE_FMT_U8;
        case 16: return AV_SAMPLE_FMT_S16;
        default: return AV_SAMPLE_FMT_S32;
    }
}

// The speaker layout: the mask when it names one position per channel,
// else the usual layout for the count.
void LayoutFor(WORD channels, DWORD mask, AVChannelLayout& layout) {
    // A mask of 0x3F with 6 channels has six bits set and is used; with 2 channels it is passed
    // over for plain stereo.
    if (mask && std::popcount(mask) == channels && av_channel_layout_from_mask(&layout, mask) == 0) return;
    av_channel_layout_default(&layout, channels);
}

// The resampler's filter: four times swresample's default length (128 taps
// at the lower rate, a Kaiser window, cut at 97 % of the lower Nyquist
// frequency), which keeps the band flat to within 16-bit rounding up to 90 %
// of that frequency, where the default already dulls the top of a 22.05 kHz
// input by a few dB. The filter is symmetric (linear phase): the sound stays
// in place, its delay of 64 samples made up inside swresample. SoX's
// resampler, also in Debian's build, cuts lower (near 91 %) at its high
// settings.
int SetResampler(SwrContext* swr) { return av_opt_set_int(swr, "filter_size", 128, 0); }

}  // namespace

AudioConverter::AudioConverter(Key) {}
AudioConverter::~AudioConverter() = default;

HRESULT AudioConverter::Create(DWORD inRate, WORD inChannels, DWORD outRate, WORD outChannels,
                               std::unique_ptr<codec::AudioConverter>& conv) {
    PcmLayout in;
    in.rate = inRate;
    in.channels = inChannels;
    return Create(in, outRate, outChannels, conv);
}

HRESULT AudioConverter::Create(const PcmLayout& in, DWORD outRate, WORD outChannels,
                               std::unique_ptr<codec::AudioConverter>& conv) {
    QuietLogs();
    if (!ValidPcmLayout(in) || !ValidRate(outRate) || !ValidChannels(outChannels)) return E_INVALIDARG;
    auto c = std::make_unique<AudioConverter>(Key{});
    AVChannelLayout inLayout{}, outLayout{};
    LayoutFor(in.channels, in.channelMask, inLayout);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext* raw = nullptr;
    int ret = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(outRate), &inLayout,
                                  SampleFormatOf(in), static_cast<int>(in.rate), 0, nullptr);
    c->m_swr.reset(raw);
    if (ret >= 0 && in.rate != outRate) ret = SetResampler(raw);
    if (ret >= 0) ret = SetPlainMix(raw, in.channels, outChannels);
    if (ret >= 0) ret = swr_init(raw);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (ret < 0) return AvFailure(ret, "Cannot set up the audio conversion", c->m_lastError);
    c->m_in = in;
    c->m_outRate = outRate;
    c->m_outChannels = outChannels;
    conv = std::move(c);
    return S_OK;
}

HRESULT AudioConverter::Run(const BYTE* pcm, int samples, std::vector<BYTE>& out) {
    const int room = swr_get_out_samples(m_swr.get(), samples);
    if (room < 0) return AvFailure(room, "Audio conversion failed", m_lastError);
    if (room == 0) return S_OK;
    if (pcm && m_in.bits == 24) {
        // Packed 24-bit little-endian samples into the top of 32-bit ones.
        const size_t values = static_cast<size_t>(samples) * m_in.channels;
        m_widened.resize(values);
        for (size_t i = 0; i < values; ++i) {
            const BYTE* p = pcm + 3 * i;
            // Bytes 01 02 03 become 0x03020100: the sign bit lands in bit 31 and the low byte is
            // zero, so the level is unchanged.
            const uint32_t v = (uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 24);
            m_widened[i] = static_cast<int32_t>(v);
        }
        pcm = reinterpret_cast<const BYTE*>(m_widened.data());
    }
    const size_t frameBytes = size_t{2} * m_outChannels;
    const size_t old = out.size();
    // room is an upper bound; the tail is cut to what swr_convert really wrote, and on failure out
    // gets back its old size.
    out.resize(old + static_cast<size_t>(room) * frameBytes);
    uint8_t* dst = out.data() + old;
    const uint8_t* src = pcm;
    // A null input with a count of 0 makes swresample give out what it has buffered.
    const int got = swr_convert(m_swr.get(), &dst, room, pcm ? &src : nullptr, samples);
    if (got < 0) {
        out.resize(old);
        return AvFailure(got, "Audio conversion failed", m_lastError);
    }
    out.resize(old + static_cast<size_t>(got) * frameBytes);
    m_outSamples += got;
    return S_OK;
}

HRESULT AudioConverter::Convert(const BYTE* pcm, size_t size, std::vector<BYTE>& out) {
    const size_t frameBytes = InFrameBytes();
    size_t total = size / frameBytes;
    if (total && !pcm) return E_POINTER;
    while (total) {
        // 200000 frames run as three pieces of 65536 and one of 3392. If a piece fails, the output
        // of the earlier ones stays in out and in the counts.
        const int n = static_cast<int>(std::min<size_t>(total, kChunk));
        HRESULT hr = Run(pcm, n, out);
        if (FAILED(hr)) return hr;
        m_inSamples += n;
        pcm += static_cast<size_t>(n) * frameBytes;
        total -= static_cast<size_t>(n);
    }
    return S_OK;
}

HRESULT AudioConverter::Flush(std::vector<BYTE>& out) {
    HRESULT hr = Run(nullptr, 0, out);
    if (FAILED(hr)) return hr;
    // Trim or pad the tail so the total matches the input's duration exactly.
    const long long want = av_rescale_rnd(m_inSamples, m_outRate, m_in.rate, AV_ROUND_NEAR_INF);
    const size_t frameBytes = size_t{2} * m_outChannels;
    // 1000 samples from 44100 to 48000 Hz make 1088.4, so want is 1088; with 1085 given out, three
    // silent samples are added.
    const long long diff = want - m_outSamples;
    if (diff > 0) {
        out.resize(out.size() + static_cast<size_t>(diff) * frameBytes, 0);
    } else if (diff < 0) {
        // Only samples still in out can be cut; those the caller has already taken away stay
        // counted.
        const size_t cut = std::min(out.size() / frameBytes, static_cast<size_t>(-diff));
        out.resize(out.size() - cut * frameBytes);
        m_outSamples -= static_cast<long long>(cut);
    }
    if (diff > 0) m_outSamples += diff;
    // Ready for more input, as if new.
    int ret = swr_init(m_swr.get());
    if (ret < 0) return AvFailure(ret, "Audio conversion failed", m_lastError);
    return S_OK;
}

}  // namespace rk::codec::ff
