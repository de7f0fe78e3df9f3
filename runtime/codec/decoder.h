// A decoder for one compressed stream (libavcodec behind it): compressed
// media type in, uncompressed frames in a chosen output type out.
//
// Use: Create, optionally SetOutputType, then for every sample Send and
// Receive until S_FALSE; at the end SendEndOfStream and Receive until S_FALSE.
// One thread at a time per object; pictures are at most 4096 x 4096.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/codec/media_type.h"
#include "runtime/codec/sample.h"

namespace rk::codec {

class Decoder {
public:
    // Accepts ASF's types (WMV1/2/3, WVC1, MP43/MP42/MPG4, WMA 0x160-0x163,
    // PCM) and whatever Demuxer produces. E_UNSUPPORTED when no FFmpeg
    // decoder fits, E_INVALID_DATA when the format block is malformed.
    // On failure `error`, when given, gets the reason as text.
    static HRESULT Create(const AM_MEDIA_TYPE& compressed, std::unique_ptr<Decoder>& out, std::string* error = nullptr);
    static HRESULT Create(const MediaType& compressed, std::unique_ptr<Decoder>& out, std::string* error = nullptr);
    static bool CanDecode(const AM_MEDIA_TYPE& compressed);

    virtual ~Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    virtual const MediaType& InputType() const = 0;
    // Natural outputs, preferred first. Audio: PCM 16-bit at the stream's
    // rate and channels. Video: I420, YV12, RGB32, RGB24 at the coded size.
    virtual const std::vector<MediaType>& OutputTypes() const = 0;
    // Video accepts RGB32/RGB24/I420/YV12 of any positive size (pictures are
    // scaled to it; RGB with a negative biHeight is top-down); audio accepts
    // 16-bit PCM at any rate (1..768000) and 1..8 channels (resampled, times
    // stay sample-exact). E_UNSUPPORTED otherwise. Defaults to OutputTypes()[0].
    virtual HRESULT SetOutputType(const AM_MEDIA_TYPE& mt) = 0;
    virtual HRESULT SetOutputType(const MediaType& mt) = 0;
    virtual const MediaType& OutputType() const = 0;

    // One compressed sample; `start` in 100-ns units (use `hasTime` false
    // when unknown). Send and Receive fail with E_INVALID_DATA for anything
    // wrong with the data (the decoder stays usable: skip and go on), with
    // E_OUTOFMEMORY or E_UNEXPECTED (a sample after the end) otherwise.
    virtual HRESULT Send(const BYTE* data, size_t size, REFERENCE_TIME start, bool keyFrame, bool hasTime = true) = 0;
    // The same for a demuxed packet, honouring its skip marks.
    virtual HRESULT Send(const Packet& packet) = 0;
    virtual HRESULT SendEndOfStream() = 0;
    // S_OK with a frame; S_FALSE when more input is needed or, after the end
    // of stream, when drained.
    virtual HRESULT Receive(Frame& frame) = 0;
    // Drops buffered input and output; decoding starts over at a key frame.
    virtual void Flush() = 0;

    virtual const std::string& LastError() const = 0;

protected:
    Decoder() = default;
};

}  // namespace rk::codec
