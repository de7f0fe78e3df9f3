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
    long long InputSamples() const override { return inSamples_; }
    long long OutputSamples() const override { return outSamples_; }
    const std::string& LastError() const override { return lastError_; }

private:
    HRESULT Run(const BYTE* pcm, int samples, std::vector<BYTE>& out);
    size_t InFrameBytes() const { return size_t{in_.bits / 8u} * in_.channels; }

    AvPtr<SwrContext> swr_;
    PcmLayout in_;
    DWORD outRate_ = 0;
    WORD outChannels_ = 0;
    std::vector<int32_t> widened_;  // 24-bit input as 32-bit, for swresample
    long long inSamples_ = 0;
    long long outSamples_ = 0;
    std::string lastError_;
};

}  // namespace rk::codec::ff
