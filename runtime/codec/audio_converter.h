// Sound conversion (libswresample): 16-bit interleaved PCM at one rate and
// channel count to another. Sample-exact: after Flush, the output holds
// round(inputSamples * outRate / inRate) samples, so that long joins keep
// their sound in step with their pictures.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/codec/av_ptr.h"
#include "platform/types.h"

namespace codec {

class AudioConverter {
    // Lets the factory use std::make_unique while nobody else constructs one.
    class Key {
        friend class AudioConverter;
        Key() = default;
    };

public:
    explicit AudioConverter(Key);
    // Rates 1..768000 Hz, channels 1..8; E_INVALIDARG otherwise.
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

    AvPtr<SwrContext> swr_;
    DWORD inRate_ = 0;
    DWORD outRate_ = 0;
    WORD inChannels_ = 0;
    WORD outChannels_ = 0;
    long long inSamples_ = 0;
    long long outSamples_ = 0;
    std::string lastError_;
};

}  // namespace codec
