// Internal (includes FFmpeg): decoded audio frames of any sample format and
// layout to 16-bit interleaved PCM at a fixed rate and channel count.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "runtime/codec/av_ptr.h"
#include "platform/types.h"

namespace rk::codec {

class SampleFormatter {
public:
    SampleFormatter(DWORD rate, WORD channels) : m_rate(rate), m_channels(channels) {}

    // Appends the frame's samples converted; `samples` gets how many.
    HRESULT Convert(const AVFrame* frame, std::vector<BYTE>& out, size_t& samples, std::string& error);
    // Appends what a resampler still holds (after a rate change only).
    HRESULT Drain(std::vector<BYTE>& out, size_t& samples, std::string& error);
    void Reset() { m_swr.reset(); }

private:
    HRESULT Configure(const AVFrame* frame, std::string& error);
    HRESULT Run(const uint8_t* const* in, int count, std::vector<BYTE>& out, size_t& samples, std::string& error);

    DWORD m_rate;
    WORD m_channels;
    AvPtr<SwrContext> m_swr;
    int m_inFormat = -1;
    int m_inRate = 0;
    int m_inChannels = 0;
    unsigned long long m_inMask = 0;
};

}  // namespace rk::codec
