/*
 * Turns decoded audio frames into 16-bit interleaved PCM through a libswresample context that is
 * kept from one frame to the next. Convert first has Configure build or keep the context for the
 * frame's input format, then Run appends the converted samples to the caller's buffer. Drain uses
 * the same Run with no input to fetch what the context still holds, so it belongs after the last
 * Convert and before Reset, which throws the context away.
 */
#include "runtime/codec/sample_formatter.h"

#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "runtime/codec/av_util.h"
#include "runtime/codec/channel_mix.h"

namespace rk::codec {

// Keeps the current context while the input format is unchanged. The m_in fields are stored only
// after swr_init succeeds, so they describe the context in m_swr even when a later frame is
// refused.
HRESULT SampleFormatter::Configure(const AVFrame* frame, std::string& error) {
    const AVChannelLayout& in = frame->ch_layout;
    // The mask tells apart layouts with equal channel counts, such as 5.1 with back or with side
    // speakers. Other channel orders carry no mask here and compare as 0.
    const unsigned long long mask = in.order == AV_CHANNEL_ORDER_NATIVE ? in.u.mask : 0;
    if (m_swr && frame->format == m_inFormat && frame->sample_rate == m_inRate && in.nb_channels == m_inChannels &&
        mask == m_inMask)
        return S_OK;
    if (in.nb_channels <= 0 || in.nb_channels > kMaxChannels || frame->sample_rate <= 0 || frame->sample_rate > kMaxRate)
        return Failure(E_INVALID_DATA, "Invalid decoded audio", error);
    AVChannelLayout inLayout{};
    // An unspecified order names no speaker positions, so the default layout for the channel count
    // stands in, as it does when the copy fails.
    if (in.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&inLayout, &in) < 0)
        av_channel_layout_default(&inLayout, in.nb_channels);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, m_channels);
    SwrContext* raw = nullptr;
    int ret = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(m_rate), &inLayout,
                                  static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    AvPtr<SwrContext> swr(raw);
    if (ret >= 0) ret = SetPlainMix(swr.get(), in.nb_channels, m_channels);
    // Initialisation comes after the options and the mix are set, since it builds the conversion
    // from them.
    if (ret >= 0) ret = swr_init(swr.get());
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (ret < 0) return AvFailure(ret, "Cannot convert the decoded audio", error);
    m_swr = std::move(swr);
    m_inFormat = frame->format;
    m_inRate = frame->sample_rate;
    m_inChannels = in.nb_channels;
    m_inMask = mask;
    return S_OK;
}

HRESULT SampleFormatter::Run(const uint8_t* const* in, int count, std::vector<BYTE>& out, size_t& samples,
                             std::string& error) {
    samples = 0;
    // This is an upper bound that counts samples already held inside the context. The buffer grows
    // by it and is trimmed afterwards: for stereo, room for 1100 samples adds 4400 bytes, and 1024
    // converted samples leave 4096.
    const int room = swr_get_out_samples(m_swr.get(), count);
    if (room < 0) return AvFailure(room, "Cannot convert the decoded audio", error);
    if (room == 0) return S_OK;
    const size_t frameBytes = size_t{2} * m_channels;
    const size_t old = out.size();
    out.resize(old + static_cast<size_t>(room) * frameBytes);
    uint8_t* dst = out.data() + old;
    const int got = swr_convert(m_swr.get(), &dst, room, const_cast<const uint8_t**>(in), count);
    if (got < 0) {
        // A failed conversion leaves the caller's earlier samples as they were.
        out.resize(old);
        return AvFailure(got, "Cannot convert the decoded audio", error);
    }
    out.resize(old + static_cast<size_t>(got) * frameBytes);
    samples = static_cast<size_t>(got);
    return S_OK;
}

HRESULT SampleFormatter::Convert(const AVFrame* frame, std::vector<BYTE>& out, size_t& samples, std::string& error) {
    samples = 0;
    if (frame->nb_samples <= 0) return S_OK;
    HRESULT hr = Configure(frame, error);
    if (FAILED(hr)) return hr;
    // extended_data reaches every plane of planar audio, while the data array stops at eight.
    return Run(frame->extended_data, frame->nb_samples, out, samples, error);
}

HRESULT SampleFormatter::Drain(std::vector<BYTE>& out, size_t& samples, std::string& error) {
    samples = 0;
    if (!m_swr) return S_OK;
    return Run(nullptr, 0, out, samples, error);
}

}  // namespace rk::codec
