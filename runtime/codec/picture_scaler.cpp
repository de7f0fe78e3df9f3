#include "runtime/codec/picture_scaler.h"

#include <cstdlib>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "runtime/codec/av_util.h"

namespace codec {
namespace {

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
    s->dstFormat_ = l.format;
    s->dstWidth_ = l.width;
    s->dstHeight_ = l.height;
    s->dstBottomUp_ = l.bottomUp;
    s->dstSwapUV_ = l.swapUV;
    s->dstBits_ = l.bits;
    s->dstSize_ = ImageSize(out.subtype, l.width, l.height);
    scaler = std::move(s);
    return S_OK;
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
    dst.resize(dstSize_);
    Layout l;
    l.format = dstFormat_;
    l.width = dstWidth_;
    l.height = dstHeight_;
    l.bottomUp = dstBottomUp_;
    l.swapUV = dstSwapUV_;
    l.bits = dstBits_;
    BYTE* plane[4];
    int stride[4];
    Planes(l, dst.data(), plane, stride);
    return Scale(src, plane, stride, error);
}

HRESULT PictureScaler::Scale(const PlanePicture& src, BYTE* const plane[4], const int stride[4], std::string& error) {
    if (src.width <= 0 || src.height <= 0 || src.format < 0) return Failure(E_INVALID_DATA, "Empty picture", error);
    // Several codecs hand out pictures whose size changes mid-stream; the
    // cached context follows them.
    const int flags = (src.width == dstWidth_ && src.height == dstHeight_) ? SWS_POINT : SWS_BICUBIC;
    SwsContext* ctx = sws_getCachedContext(sws_.release(), src.width, src.height, static_cast<AVPixelFormat>(src.format),
                                           dstWidth_, dstHeight_, static_cast<AVPixelFormat>(dstFormat_), flags, nullptr,
                                           nullptr, nullptr);
    sws_.reset(ctx);
    if (!ctx) return Failure(E_UNSUPPORTED, "Unsupported picture conversion", error);
    int rows = sws_scale(ctx, src.plane, src.stride, 0, src.height, plane, stride);
    if (rows <= 0) return Failure(E_FAIL, "Picture conversion failed", error);
    return S_OK;
}

}  // namespace codec
