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
// Whether the converter takes the layout: 1..768000 Hz, 1..8 channels and
// one of the sample sizes above.
bool ValidPcmLayout(const PcmLayout& layout);

class AudioConverter {
public:
    // Rates 1..768000 Hz, channels 1..8; E_INVALIDARG otherwise.
    static HRESULT Create(const PcmLayout& in, DWORD outRate, WORD outChannels, std::unique_ptr<AudioConverter>& conv);
    // The same for 16-bit input.
    static HRESULT Create(DWORD inRate, WORD inChannels, DWORD outRate, WORD outChannels,
                          std::unique_ptr<AudioConverter>& conv);

    virtual ~AudioConverter() = default;
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Appends the converted samples of whole input frames to `out` (a
    // trailing partial frame of `size` is ignored).
    virtual HRESULT Convert(const BYTE* pcm, size_t size, std::vector<BYTE>& out) = 0;
    // Appends what the resampler still holds; the converter can be reused.
    virtual HRESULT Flush(std::vector<BYTE>& out) = 0;

    // Samples per channel taken in and given out since creation.
    virtual long long InputSamples() const = 0;
    virtual long long OutputSamples() const = 0;
    virtual const std::string& LastError() const = 0;

protected:
    AudioConverter() = default;
};

}  // namespace rk::codec
