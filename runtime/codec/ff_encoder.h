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
    ~Encoder() override;
    const MediaType& CompressedType() const override { return m_compressed; }
    const MediaType& InputType() const override { return m_input; }
    int FrameSamples() const override { return m_frameSamples; }
    HRESULT Send(const BYTE* data, size_t size, REFERENCE_TIME start) override;
    HRESULT Send(std::shared_ptr<const std::vector<BYTE>> bytes, REFERENCE_TIME start) override;
    HRESULT SendEndOfStream() override;
    void ForceKeyFrame() override { m_forceKeyFrame = true; }
    HRESULT Receive(Packet& packet) override;
    const std::string& LastError() const override { return m_lastError; }

private:
    HRESULT OpenVideo(const VideoEncoderSettings& s);
    HRESULT OpenAudio(const AudioEncoderSettings& s);
    // `held`, when given, owns `data`: the frame may then refer to it.
    HRESULT SendVideo(const BYTE* data, size_t size, REFERENCE_TIME start,
                      const std::shared_ptr<const std::vector<BYTE>>* held = nullptr);
    HRESULT SendAudio(const BYTE* data, size_t size, REFERENCE_TIME start);
    HRESULT EncodeAudioBlock(const BYTE* pcm, int samples);
    HRESULT Queue(AvPtr<AVFrame> frame);

    MediaType m_compressed;
    MediaType m_input;
    AvPtr<AVCodecContext> m_ctx;
    AvPtr<AVPacket> m_packet;
    std::deque<AvPtr<AVFrame>> m_pending;  // null entry = end of stream
    size_t m_audioRead = 0;           // consumed bytes at the front of m_audioBuffer
    std::unique_ptr<PictureScaler> m_scaler;
    std::vector<BYTE> m_audioBuffer;  // PCM not yet a whole block
    std::string m_lastError;
    int m_frameSamples = 1;
    bool m_video = false;
    bool m_inputIsCoded = false;      // input pictures are 4:2:0 of the coded size: no scaling
    bool m_ended = false;
    bool m_forceKeyFrame = false;     // the next picture is coded as a key frame
    REFERENCE_TIME m_avgTimePerFrame = 0;
    REFERENCE_TIME m_clockBase = 0;   // time of the first picture or sample
    bool m_clockValid = false;
    long long m_nextPts = 0;          // in the codec's time base
    long long m_lastPts = -1;
};

}  // namespace rk::codec::ff
