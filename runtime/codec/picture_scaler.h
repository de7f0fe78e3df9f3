// Internal: one swscale context from a source picture (FFmpeg pixel format,
// plane pointers and strides) to a destination picture in a media type's
// layout (RGB32/RGB24 DIB, I420, YV12). Recreated when the source changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/codec/av_ptr.h"
#include "runtime/codec/media_type.h"

namespace rk::codec {

// A picture in memory as swscale sees it: up to four planes.
struct PlanePicture {
    const BYTE* plane[4] = {};
    int stride[4] = {};
    int format = -1;  // AVPixelFormat
    int width = 0;
    int height = 0;
    bool padded = false;  // planes carry FFmpeg's padding (decoded frames)
    int colorspace = 2;   // AVColorSpace of YUV data; 2 = unspecified (BT.601)
    bool fullRange = false;
};

class PictureScaler {
    // Lets the factory use std::make_unique while nobody else constructs one.
    class Key {
        friend class PictureScaler;
        Key() = default;
    };

public:
    explicit PictureScaler(Key);
    // `out` must be RGB32, RGB24, I420 or YV12 in a VIDEOINFOHEADER;
    // E_UNSUPPORTED otherwise.
    static HRESULT Create(const MediaType& out, std::unique_ptr<PictureScaler>& scaler);

    // Whether `type` is one of the four layouts at a size we handle.
    static bool Supports(const MediaType& type);

    // Describes a picture laid out as `type` at `data` (no copy); false when
    // the type is not one of the four or `size` is too small.
    static bool Describe(const MediaType& type, const BYTE* data, size_t size, PlanePicture& pic);

    HRESULT Scale(const PlanePicture& src, std::vector<BYTE>& dst, std::string& error);
    // Into caller-owned planes of the output format and size; `dstPadded`
    // when they carry FFmpeg's padding (frames from av_frame_get_buffer).
    HRESULT Scale(const PlanePicture& src, BYTE* const plane[4], const int stride[4], bool dstPadded,
                  std::string& error);

    ~PictureScaler();

private:
    HRESULT Stage(AvPtr<AVFrame>& frame, int format, int width, int height, std::string& error);

    HRESULT Configure(const PlanePicture& src, std::string& error);
    HRESULT NoContext(int width, int height, int inFormat, int outFormat, std::string& error) const;
    bool IsPlainCopy(const PlanePicture& src) const;
    bool NeedsRgbBridge(const PlanePicture& src) const;
    HRESULT Bridge(const PlanePicture& src, const uint8_t* const* inPlane, const int* inStride, PlanePicture& rgb,
                   std::string& error);

    AvPtr<SwsContext> m_sws;
    const SwsContext* m_configured = nullptr;  // context the colour details below were set on
    int m_colorspace = -1;
    bool m_fullRange = false;
    AvPtr<SwsContext> m_bridge;  // YUV to 16-bit RGB, when matrix or range change between YUV layouts
    AvPtr<AVFrame> m_bridgeStage;
    AvPtr<AVFrame> m_srcStage;
    AvPtr<AVFrame> m_dstStage;
    int m_dstFormat = -1, m_dstWidth = 0, m_dstHeight = 0;
    bool m_dstBottomUp = false;
    bool m_dstSwapUV = false;
    size_t m_dstSize = 0;
    int m_dstBits = 0;
};

}  // namespace rk::codec
