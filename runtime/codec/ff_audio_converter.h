// The FFmpeg side of codec::AudioConverter (audio_converter.h), inside the codec module only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/codec/av_ptr.h"
#include "runtime/codec/audio_converter.h"

namespace rk::codec::ff {

class AudioConverter final : public codec::AudioConverter {
    // Lets the factory use std::make_unique while nobody else constructs one.
    class Key {
        // An enclosing class has no special access to the private members of a nested one, so Key
        // must name it as a friend.
        friend class AudioConverter;
        Key() = default;
    };

public:
    explicit AudioConverter(Key);
    static HRESULT Create(const PcmLayout& in, DWORD outRate, WORD outChannels, std::unique_ptr<codec::AudioConverter>& conv);
    static HRESULT Create(DWORD inRate, WORD inChannels, DWORD outRate, WORD outChannels,
                          std::unique_ptr<codec::AudioConverter>& conv);
    ~AudioConverter() override;
    HRESULT Convert(const BYTE* pcm, size_t size, std::vector<BYTE>& out) override;
    HRESULT Flush(std::vector<BYTE>& out) override;
    long long InputSamples() const override { return m_inSamples; }
    long long OutputSamples() const override { return m_outSamples; }
    const std::string& LastError() const override { return m_lastError; }

private:
    HRESULT Run(const BYTE* pcm, int samples, std::vector<BYTE>& out);
    // Bytes of one sample across all input channels: 24-bit stereo gives 3 * 2 = 6. The division
    // drops a remainder, so the bit depth has to be a multiple of 8.
    size_t InFrameBytes() const { return size_t{m_in.bits / 8u} * m_in.channels; }

    AvPtr<SwrContext> m_swr;
    PcmLayout m_in;
    DWORD m_outRate = 0;
    WORD m_outChannels = 0;
    // swresample has no packed 24-bit sample format, and 32 bits hold such samples without loss.
    std::vector<int32_t> m_widened;  // 24-bit input as 32-bit, for swresample
    long long m_inSamples = 0;
    long long m_outSamples = 0;
    std::string m_lastError;
};

}  // namespace rk::codec::ff
