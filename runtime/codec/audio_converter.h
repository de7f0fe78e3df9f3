// Sound conversion (libswresample): interleaved PCM of any common layout
// (unsigned 8-bit, signed 16/24/32-bit, 32/64-bit float; 1 to 8 channels) to
// 16-bit interleaved PCM at another rate and channel count. More channels
// than the output has are mixed down by their speaker positions.
// Sample-exact: after Flush, the output holds round(inputSamples * outRate /
// inRate) samples, so that long joins keep their sound in step with their
// pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/codec/av_ptr.h"
#include "platform/types.h"

namespace rk::codec {

class MediaType;

// An interleaved PCM layout as a wave format describes it.
struct PcmLayout {
    DWORD rate = 0;
    WORD channels = 0;
    WORD bits = 16;         // bits per sample in memory: 8, 16, 24, 32 or 64
    bool isFloat = false;   // IEEE float (32 or 64 bits)
    DWORD channelMask = 0;  // speaker positions; 0 = the usual ones for the count
};

// The layout of an uncompressed audio type: WAVE_FORMAT_PCM, IEEE float, or
// the extensible form of either. False for anything else, for sizes the
// converter does not take, and for a block alignment that does not match.
bool PcmLayoutOf(const MediaType& type, PcmLayout& layout);
// Whether `type` is 16-bit PCM (the layout everything downstream takes).
bool IsPcm16(const MediaType& type);

class AudioConverter {
    // Lets the factory use std::make_unique while nobody else constructs one.
    class Key {
        friend class AudioConverter;
        Key() = default;
    };

public:
    explicit AudioConverter(Key);
    // Rates 1..768000 Hz, channels 1..8; E_INVALIDARG otherwise.
    static HRESULT Create(const PcmLayout& in, DWORD outRate, WORD outChannels, std::unique_ptr<AudioConverter>& conv);
    // The same for 16-bit input.
    static HRESULT Create(DWORD inRate, WORD inChannels, DWORD outRate, WORD outChannels,
                          std::unique_ptr<AudioConverter>& conv);

    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Appends the converted samples of whole input frames to `out` (a
    // trailing partial frame of `size` is ignored).
    HRESULT Convert(const BYTE* pcm, size_t size, std::vector<BYTE>& out);
    // Appends what the resampler still holds; the converter can be reused.
    HRESULT Flush(std::vector<BYTE>& out);

    // Samples per channel taken in and given out since creation.
    long long InputSamples() const { return inSamples_; }
    long long OutputSamples() const { return outSamples_; }
    const std::string& LastError() const { return lastError_; }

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

}  // namespace rk::codec
