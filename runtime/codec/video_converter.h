// Picture conversion (libswscale): RGB32/RGB24/I420/YV12 at one size to
// RGB32/RGB24/I420/YV12 at another. RGB follows DIB rules: rows padded to 4
// bytes, bottom-up for a positive biHeight, top-down for a negative one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/codec/media_type.h"

namespace rk::codec {

class VideoConverter {
public:
    // Both types need FORMAT_VideoInfo and one of the four subtypes;
    // E_UNSUPPORTED otherwise.
    static HRESULT Create(const MediaType& in, const MediaType& out, std::unique_ptr<VideoConverter>& conv);

    virtual ~VideoConverter() = default;
    VideoConverter(const VideoConverter&) = delete;
    VideoConverter& operator=(const VideoConverter&) = delete;

    // `size` must be at least the input picture size (E_INVALIDARG
    // otherwise); `dst` is resized to the output picture size.
    virtual HRESULT Convert(const BYTE* src, size_t size, std::vector<BYTE>& dst) = 0;

    virtual const MediaType& InputType() const = 0;
    virtual const MediaType& OutputType() const = 0;
    virtual const std::string& LastError() const = 0;

protected:
    VideoConverter() = default;
};

}  // namespace rk::codec
