// The FFmpeg side of codec::VideoConverter (video_converter.h), inside the codec module only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/codec/av_ptr.h"
#include "runtime/codec/video_converter.h"

namespace rk::codec {

class PictureScaler;
}  // namespace rk::codec

namespace rk::codec::ff {

class VideoConverter final : public codec::VideoConverter {
    // Lets the factory use std::make_unique while nobody else constructs one.
    class Key {
        friend class VideoConverter;
        Key() = default;
    };

public:
    explicit VideoConverter(Key);
    static HRESULT Create(const MediaType& in, const MediaType& out, std::unique_ptr<codec::VideoConverter>& conv);
    ~VideoConverter() override;
    HRESULT Convert(const BYTE* src, size_t size, std::vector<BYTE>& dst) override;
    const MediaType& InputType() const override { return m_in; }
    const MediaType& OutputType() const override { return m_out; }
    const std::string& LastError() const override { return m_lastError; }

private:

    MediaType m_in;
    MediaType m_out;
    std::unique_ptr<PictureScaler> m_scaler;
    std::string m_lastError;
};

}  // namespace rk::codec::ff
