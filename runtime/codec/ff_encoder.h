// The FFmpeg side of codec::Encoder (encoder.h), inside the codec module only.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "runtime/codec/av_ptr.h"
#include "runtime/codec/encoder.h"

namespace rk::codec {

class PictureScaler;
}  // namespace rk::codec

namespace rk::codec::ff {

class Encoder final : public codec::Encoder {
    // Lets the factory use std::make_unique while nobody else constructs one.
    class Key {
        friend class Encoder;
        Key() = default;
    };

public:
    explicit Encoder(Key);
    static HRESULT CreateVideo(const VideoEncoderSettings& settings, std::unique_ptr<codec::Encoder>& out,
                               std::string* error = nullptr);
    static HRESULT CreateAudio(const AudioEncoderSettings& settings, std::unique_ptr<codec::Encoder>& out,
                               std::string* error = nullptr);
    static HRESULT CreateVideo(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME avgTimePerFrame,
                               DWORD bitrate, REFERENCE_TIME keyFrameSpacing, std::unique_ptr<codec::Encoder>& out);
    static HRESULT CreateAudio(const GUID& subtype, DWORD rate, WORD channels, DWORD bitrate,
                               std::unique_ptr<codec::Encoder>& out);
    ~Encoder() override;
    const MediaType& CompressedType() const override { return compressed_; }
    const MediaType& InputType() const override { return input_; }
    int FrameSamples() const override { return frameSamples_; }
    HRESULT Send(const BYTE* data, size_t size, REFERENCE_TIME start) override;
    HRESULT SendEndOfStream() override;
    HRESULT Receive(Packet& packet) override;
    const std::string& LastError() const override { return lastError_; }

private:
    HRESULT OpenVideo(const VideoEncoderSettings& s);
    HRESULT OpenAudio(const AudioEncoderSettings& s);
    HRESULT SendVideo(const BYTE* data, size_t size, REFERENCE_TIME start);
    HRESULT SendAudio(const BYTE* data, size_t size, REFERENCE_TIME start);
    HRESULT EncodeAudioBlock(const BYTE* pcm, int samples);
    HRESULT Queue(AvPtr<AVFrame> frame);

    MediaType compressed_;
    MediaType input_;
    AvPtr<AVCodecContext> ctx_;
    AvPtr<AVPacket> packet_;
    std::deque<AvPtr<AVFrame>> pending_;  // null entry = end of stream
    size_t audioRead_ = 0;           // consumed bytes at the front of audioBuffer_
    std::unique_ptr<PictureScaler> scaler_;
    std::vector<BYTE> audioBuffer_;  // PCM not yet a whole block
    std::string lastError_;
    int frameSamples_ = 1;
    bool video_ = false;
    bool ended_ = false;
    REFERENCE_TIME avgTimePerFrame_ = 0;
    REFERENCE_TIME clockBase_ = 0;   // time of the first picture or sample
    bool clockValid_ = false;
    long long nextPts_ = 0;          // in the codec's time base
    long long lastPts_ = -1;
};

}  // namespace rk::codec::ff
