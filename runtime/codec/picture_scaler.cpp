#include "runtime/codec/picture_scaler.h"

#include <cstdlib>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "runtime/codec/av_util.h"

namespace rk::codec {
namespace {

// Any RGB layout a decoder may hand out (rgb24, bgr24, rgb555, pal8, planar
// gbr...): full range, no YUV matrix of its own.
bool IsRgb(int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return d && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
}

constexpr int kQualityFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

int MatrixOf(int colorspace) { return colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT; }

struct Layout {
    int format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    bool bottomUp = false;
    bool swapUV = false;
    int bits = 0;
};

// What swscale calls the memory layout of an uncompressed type. DIB RGB32 is
// B,G,R,X in memory; we write 0xFF into X so the output is deterministic.
bool LayoutOf(const MediaType& type, bool output, Layout& l) {
    auto vih = type.VideoInfo();
    if (!vih) return false;
    const BITMAPINFOHEADER& bih = vih->bmiHeader;
    if (bih.biWidth <= 0 || bih.biHeight == 0 || bih.biWidth > kMaxDimension || std::abs(bih.biHeight) > kMaxDimension)
        return false;
    l.width = bih.biWidth;
    l.height = std::abs(bih.biHeight);
    if (type.subtype == MEDIASUBTYPE_RGB32) {
        l.format = output ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
        l.bits = 32;
        l.bottomUp = bih.biHeight > 0;
    } else if (type.subtype == MEDIASUBTYPE_RGB24) {
        l.format = AV_PIX_FMT_BGR24;
        l.bits = 24;
        l.bottomUp = bih.biHeight > 0;
    } else if (type.subtype == MEDIASUBTYPE_I420 || type.subtype == MEDIASUBTYPE_YV12) {
        l.format = AV_PIX_FMT_YUV420P;
        l.swapUV = type.subtype == MEDIASUBTYPE_YV12;
    } else {
        return false;
    }
    return true;
}

// Plane pointers and strides of a picture of layout `l` stored at `data`.
void Planes(const Layout& l, BYTE* data, BYTE* plane[4], int stride[4]) {
    for (int i = 0; i < 4; ++i) {
        plane[i] = nullptr;
        stride[i] = 0;
    }
    if (l.format != AV_PIX_FMT_YUV420P) {
        const int s = static_cast<int>(DibStride(l.width, static_cast<WORD>(l.bits)));
        plane[0] = l.bottomUp ? data + static_cast<size_t>(s) * (l.height - 1) : data;
        stride[0] = l.bottomUp ? -s : s;
        return;
    }
    const int cw = (l.width + 1) / 2;
    const int ch = (l.height + 1) / 2;
    BYTE* y = data;
    BYTE* first = y + static_cast<size_t>(l.width) * l.height;
    BYTE* second = first + static_cast<size_t>(cw) * ch;
    plane[0] = y;
    plane[1] = l.swapUV ? second : first;
    plane[2] = l.swapUV ? first : second;
    stride[0] = l.width;
    stride[1] = stride[2] = cw;
}

}  // namespace

PictureScaler::PictureScaler(Key) {}
PictureScaler::~PictureScaler() = default;

HRESULT PictureScaler::Create(const MediaType& out, std::unique_ptr<PictureScaler>& scaler) {
    Layout l;
    if (!LayoutOf(out, true, l)) return E_UNSUPPORTED;
    auto s = std::make_unique<PictureScaler>(Key{});
    s->m_dstFormat = l.format;
    s->m_dstWidth = l.width;
    s->m_dstHeight = l.height;
    s->m_dstBottomUp = l.bottomUp;
    s->m_dstSwapUV = l.swapUV;
    s->m_dstBits = l.bits;
    s->m_dstSize = ImageSize(out.subtype, l.width, l.height);
    scaler = std::move(s);
    return S_OK;
}

bool PictureScaler::Supports(const MediaType& type) {
    Layout l;
    return LayoutOf(type, false, l);
}

bool PictureScaler::Describe(const MediaType& type, const BYTE* data, size_t size, PlanePicture& pic) {
    Layout l;
    if (!LayoutOf(type, false, l) || !data || size < ImageSize(type.subtype, l.width, l.height)) return false;
    BYTE* plane[4];
    Planes(l, const_cast<BYTE*>(data), plane, pic.stride);
    for (int i = 0; i < 4; ++i) pic.plane[i] = plane[i];
    pic.format = l.format;
    pic.width = l.width;
    pic.height = l.height;
    return true;
}

HRESULT PictureScaler::Scale(const PlanePicture& src, std::vector<BYTE>& dst, std::string& error) {
    dst.resize(m_dstSize);
    Layout l;
    l.format = m_dstFormat;
    l.width = m_dstWidth;
    l.height = m_dstHeight;
    l.bottomUp = m_dstBottomUp;
    l.swapUV = m_dstSwapUV;
    l.bits = m_dstBits;
    BYTE* plane[4];
    int stride[4];
    Planes(l, dst.data(), plane, stride);
    return Scale(src, plane, stride, false, error);
}

// swscale gives no context both for a conversion it cannot make and for
// memory it could not have; asked about the formats and sizes, it tells
// the two apart.
HRESULT PictureScaler::NoContext(int width, int height, int inFormat, int outFormat, std::string& error) const {
    const bool bSupported = width > 0 && height > 0 && m_dstWidth > 0 && m_dstHeight > 0 &&
                            sws_isSupportedInput(static_cast<AVPixelFormat>(inFormat)) &&
                            sws_isSupportedOutput(static_cast<AVPixelFormat>(outFormat));
    if (bSupported) return Failure(E_OUTOFMEMORY, "Cannot set up the picture conversion: out of memory", error);
    return Failure(E_UNSUPPORTED, "Unsupported picture conversion", error);
}

HRESULT PictureScaler::Configure(const PlanePicture& src, std::string& error) {
    // One quality filter for every conversion: bicubic for size changes,
    // interpolated chroma both ways between RGB and 4:2:0, exact rounding.
    // A point filter would sample chroma and shift colours.
    SwsContext* ctx = sws_getCachedContext(m_sws.release(), src.width, src.height, static_cast<AVPixelFormat>(src.format),
                                           m_dstWidth, m_dstHeight, static_cast<AVPixelFormat>(m_dstFormat), kQualityFlags,
                                           nullptr, nullptr, nullptr);
    m_sws.reset(ctx);
    if (!ctx) return NoContext(src.width, src.height, src.format, m_dstFormat, error);
    // YUV to RGB follows the stream's matrix and range (HD material is
    // BT.709); the YUV we write is BT.601 limited range, as WMV expects.
    if (ctx != m_configured || src.colorspace != m_colorspace || src.fullRange != m_fullRange) {
        const bool rgbIn = IsRgb(src.format);
        const bool rgbOut = IsRgb(m_dstFormat);
        sws_setColorspaceDetails(ctx, sws_getCoefficients(MatrixOf(src.colorspace)), rgbIn || src.fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), rgbOut ? 1 : 0, 0, 1 << 16, 1 << 16);
        m_configured = ctx;
        m_colorspace = src.colorspace;
        m_fullRange = src.fullRange;
    }
    return S_OK;
}

// Nothing to compute: the same layout, size, matrix and range on both
// sides (a flip or a U/V swap is only a matter of plane pointers).
bool PictureScaler::IsPlainCopy(const PlanePicture& src) const {
    if (src.format != m_dstFormat || src.width != m_dstWidth || src.height != m_dstHeight) return false;
    if (IsRgb(src.format)) return true;
    return !NeedsRgbBridge(src);
}

// swscale changes matrix and range only on the way to or from RGB; between
// two YUV layouts such a change goes through 16-bit RGB, which keeps every
// code value.
bool PictureScaler::NeedsRgbBridge(const PlanePicture& src) const {
    if (IsRgb(src.format) || IsRgb(m_dstFormat)) return false;
    return src.fullRange || src.colorspace == AVCOL_SPC_BT709;
}

// The source converted to 16-bit RGB at the output size, in m_bridge.
HRESULT PictureScaler::Bridge(const PlanePicture& src, const uint8_t* const* inPlane, const int* inStride,
                              PlanePicture& rgb, std::string& error) {
    SwsContext* ctx = sws_getCachedContext(m_bridge.release(), src.width, src.height,
                                           static_cast<AVPixelFormat>(src.format), m_dstWidth, m_dstHeight,
                                           AV_PIX_FMT_RGB48, kQualityFlags, nullptr, nullptr, nullptr);
    m_bridge.reset(ctx);
    if (!ctx) return NoContext(src.width, src.height, src.format, AV_PIX_FMT_RGB48, error);
    sws_setColorspaceDetails(ctx, sws_getCoefficients(MatrixOf(src.colorspace)), src.fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    HRESULT hr = Stage(m_bridgeStage, AV_PIX_FMT_RGB48, m_dstWidth, m_dstHeight, error);
    if (FAILED(hr)) return hr;
    if (sws_scale(ctx, inPlane, inStride, 0, src.height, m_bridgeStage->data, m_bridgeStage->linesize) <= 0)
        return Failure(E_FAIL, "Picture conversion failed", error);
    rgb = PlanePicture{};
    rgb.plane[0] = m_bridgeStage->data[0];
    rgb.stride[0] = m_bridgeStage->linesize[0];
    rgb.format = AV_PIX_FMT_RGB48;
    rgb.width = m_dstWidth;
    rgb.height = m_dstHeight;
    rgb.padded = true;
    return S_OK;
}

// swscale reads and writes whole SIMD blocks and so may touch bytes past the
// end of a row; pictures that do not come with FFmpeg's padding go through
// staging frames of our own, copied row by row.
HRESULT PictureScaler::Stage(AvPtr<AVFrame>& frame, int format, int width, int height, std::string& error) {
    if (frame && frame->format == format && frame->width == width && frame->height == height) return S_OK;
    frame.reset(av_frame_alloc());
    if (!frame) return Failure(E_OUTOFMEMORY, "Out of memory", error);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    const int ret = av_frame_get_buffer(frame.get(), 64);
    if (ret < 0) {
        frame.reset();
        return AvFailure(ret, "Cannot allocate a picture", error, AvCall::Allocation);
    }
    return S_OK;
}

HRESULT PictureScaler::Scale(const PlanePicture& src, BYTE* const plane[4], const int stride[4], bool dstPadded,
                             std::string& error) {
    if (src.width <= 0 || src.height <= 0 || src.format < 0 || src.width > kMaxDimension || src.height > kMaxDimension)
        return Failure(E_INVALID_DATA, "Empty picture", error);
    if (IsPlainCopy(src)) {
        uint8_t* out[4] = {plane[0], plane[1], plane[2], plane[3]};
        int outStride[4] = {stride[0], stride[1], stride[2], stride[3]};
        av_image_copy(out, outStride, const_cast<const uint8_t**>(src.plane), src.stride,
                      static_cast<AVPixelFormat>(src.format), src.width, src.height);
        return S_OK;
    }
    const uint8_t* const* inPlane = src.plane;
    const int* inStride = src.stride;
    HRESULT hr = S_OK;
    if (!src.padded) {
        hr = Stage(m_srcStage, src.format, src.width, src.height, error);
        if (FAILED(hr)) return hr;
        av_image_copy(m_srcStage->data, m_srcStage->linesize, const_cast<const uint8_t**>(src.plane), src.stride,
                      static_cast<AVPixelFormat>(src.format), src.width, src.height);
        inPlane = m_srcStage->data;
        inStride = m_srcStage->linesize;
    }
    if (NeedsRgbBridge(src)) {
        PlanePicture rgb;
        hr = Bridge(src, inPlane, inStride, rgb, error);
        if (FAILED(hr)) return hr;
        return Scale(rgb, plane, stride, dstPadded, error);
    }
    // Several codecs hand out pictures whose size changes mid-stream; the
    // cached context follows them.
    hr = Configure(src, error);
    if (FAILED(hr)) return hr;
    SwsContext* ctx = m_sws.get();
    if (dstPadded) {
        const int rows = sws_scale(ctx, inPlane, inStride, 0, src.height, plane, stride);
        return rows > 0 ? S_OK : Failure(E_FAIL, "Picture conversion failed", error);
    }
    hr = Stage(m_dstStage, m_dstFormat, m_dstWidth, m_dstHeight, error);
    if (FAILED(hr)) return hr;
    const int rows = sws_scale(ctx, inPlane, inStride, 0, src.height, m_dstStage->data, m_dstStage->linesize);
    if (rows <= 0) return Failure(E_FAIL, "Picture conversion failed", error);
    uint8_t* out[4] = {plane[0], plane[1], plane[2], plane[3]};
    int outStride[4] = {stride[0], stride[1], stride[2], stride[3]};
    av_image_copy(out, outStride, const_cast<const uint8_t**>(m_dstStage->data), m_dstStage->linesize,
                  static_cast<AVPixelFormat>(m_dstFormat), m_dstWidth, m_dstHeight);
    return S_OK;
}

}  // namespace rk::codec
