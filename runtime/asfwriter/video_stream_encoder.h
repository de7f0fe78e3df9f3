// Encodes a video stream. Pictures are put on the profile's constant frame
// rate by their times first (repeated or dropped, see FrameTiming), so only
// pictures that are shown get converted; those that are not already planar
// 4:2:0 at the profile's size are converted on the pipeline's converting
// thread (into recycled buffers). A picture nobody else holds is handed on
// to the chunks without a copy. The constant-rate pictures are encoded in
// chunks on several cores (ChunkedVideoEncoder).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "runtime/asfwriter/chunked_video_encoder.h"
#include "runtime/asfwriter/encoding_pipeline.h"
#include "runtime/asfwriter/frame_timing.h"
#include "runtime/base/buffer_pool.h"
#include "runtime/codec/encoder.h"
#include "runtime/codec/video_converter.h"

namespace rk::asfwriter {

class VideoStreamEncoder final : public EncodingPipeline {
public:
    static HRESULT Create(const ProfileStream& ps, const codec::MediaType& input, std::unique_ptr<StreamEncoder>& out,
                          std::string& error);
    ~VideoStreamEncoder() override { Stop(); }

    const codec::MediaType& CompressedType() const override { return m_encoder->CompressedType(); }
    HRESULT Queue(IMediaSample* pSample) override;
    HRESULT QueueEnd() override;

private:
    bool Converts() const override { return m_picture != nullptr; }
    HRESULT Convert(Item& in, Item& out, std::string& error) override;
    HRESULT BeginEncoding(std::string& error) override;
    void EndEncoding() override { m_chunked.reset(); }
    void Reset() override;
    HRESULT Encode(Item& item, std::string& error) override;

    HRESULT PushHeld(FrameTiming::Slots slots);

    std::unique_ptr<codec::Encoder> m_encoder;  // gives the stream's type; chunks have their own
    codec::VideoEncoderSettings m_settings;
    std::unique_ptr<ChunkedVideoEncoder> m_chunked;  // while the encoding thread runs
    std::unique_ptr<codec::VideoConverter> m_picture;  // null when pictures go in as they come
    std::shared_ptr<rk::base::BufferPool> m_convertedPool;  // the converter's output pictures
    FrameTiming m_timing{333333};
    std::optional<Item> m_held;  // the last picture, waiting for the next one's time
    REFERENCE_TIME m_nextStart = 0;  // for a picture that comes without a time
    std::string m_sinkError;  // the muxer's, on the encoding thread
};

}  // namespace rk::asfwriter
