// The FFmpeg side of codec::Decoder (decoder.h), inside the codec module only.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/codec/av_ptr.h"
#include "runtime/codec/decoder.h"

namespace rk::codec {

class PictureScaler;
class SampleFormatter;
class AudioClock;

}  // namespace rk::codec

namespace rk::codec::ff {

class Decoder final : public codec::Decoder {
    // Lets the factory use std::make_unique while nobody else constructs one.
    class Key {
        friend class Decoder;
        Key() = default;
    };

public:
    explicit Decoder(Key);
    static HRESULT Create(const AM_MEDIA_TYPE& compressed, std::unique_ptr<codec::Decoder>& out, std::string* error = nullptr);
    static HRESULT Create(const MediaType& compressed, std::unique_ptr<codec::Decoder>& out, std::string* error = nullptr);
    static bool CanDecode(const AM_MEDIA_TYPE& compressed);
    ~Decoder() override;
    const MediaType& InputType() const override { return input_; }
    const std::vector<MediaType>& OutputTypes() const override { return outputs_; }
    HRESULT SetOutputType(const AM_MEDIA_TYPE& mt) override;
    HRESULT SetOutputType(const MediaType& mt) override;
    const MediaType& OutputType() const override { return output_; }
    HRESULT Send(const BYTE* data, size_t size, REFERENCE_TIME start, bool keyFrame, bool hasTime = true) override;
    HRESULT Send(const Packet& packet) override;
    HRESULT SendEndOfStream() override;
    HRESULT Receive(Frame& frame) override;
    void Flush() override;
    const std::string& LastError() const override { return lastError_; }

private:
    HRESULT Open(const MediaType& compressed);
    HRESULT Queue(AvPtr<AVPacket> pkt);
    AvPtr<AVPacket> MakePacket(const BYTE* data, size_t size, REFERENCE_TIME start, bool keyFrame, bool hasTime);
    HRESULT ConvertPicture(Frame& frame);
    HRESULT ConvertAudio();
    HRESULT DrainAudio();

    MediaType input_;
    MediaType output_;
    std::vector<MediaType> outputs_;
    AvPtr<AVCodecContext> ctx_;
    AvPtr<AVFrame> frame_;
    std::deque<AvPtr<AVPacket>> pending_;
    std::unique_ptr<PictureScaler> scaler_;
    std::unique_ptr<SampleFormatter> formatter_;
    std::string lastError_;
    std::unique_ptr<AudioClock> clock_;
    std::deque<Frame> ready_;  // stamped audio frames not yet handed out
    bool draining_ = false;    // end of stream sent
    bool drained_ = false;     // ... and everything handed out after it
    REFERENCE_TIME avgTimePerFrame_ = 0;
    std::optional<REFERENCE_TIME> lastPicture_;
};

}  // namespace rk::codec::ff
