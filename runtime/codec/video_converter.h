// Picture conversion (libswscale): RGB32/RGB24/I420/YV12 at one size to
// RGB32/RGB24/I420/YV12 at another. RGB follows DIB rules: rows padded to 4
// bytes, bottom-up for a positive biHeight, top-down for a negative one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/codec/media_type.h"

namespace rk::codec {

class PictureScaler;

class VideoConverter {
    // Lets the factory use std::make_unique while nobody else constructs one.
    class Key {
        friend class VideoConverter;
        Key() = default;
    };

public:
    explicit VideoConverter(Key);
    // Both types need FORMAT_VideoInfo and one of the four subtypes;
    // E_UNSUPPORTED otherwise.
    static HRESULT Create(const MediaType& in, const MediaType& out, std::unique_ptr<VideoConverter>& conv);

    ~VideoConverter();
    VideoConverter(const VideoConverter&) = delete;
    VideoConverter& operator=(const VideoConverter&) = delete;

    // `size` must be at least the input picture size (E_INVALIDARG
    // otherwise); `dst` is resized to the output picture size.
    HRESULT Convert(const BYTE* src, size_t size, std::vector<BYTE>& dst);

    const MediaType& InputType() const { return in_; }
    const MediaType& OutputType() const { return out_; }
    const std::string& LastError() const { return lastError_; }

private:

    MediaType in_;
    MediaType out_;
    std::unique_ptr<PictureScaler> scaler_;
    std::string lastError_;
};

}  // namespace rk::codec
