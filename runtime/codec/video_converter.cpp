#include "runtime/codec/ff_video_converter.h"

#include "runtime/codec/av_util.h"
#include "runtime/codec/picture_scaler.h"

namespace rk::codec::ff {

VideoConverter::VideoConverter(Key) {}
VideoConverter::~VideoConverter() = default;

HRESULT VideoConverter::Create(const MediaType& in, const MediaType& out, std::unique_ptr<codec::VideoConverter>& conv) {
    auto c = std::make_unique<VideoConverter>(Key{});
    if (!PictureScaler::Supports(in)) return E_UNSUPPORTED;
    HRESULT hr = PictureScaler::Create(out, c->scaler_);
    if (FAILED(hr)) return hr;
    c->in_ = in;
    c->out_ = out;
    conv = std::move(c);
    return S_OK;
}

HRESULT VideoConverter::Convert(const BYTE* src, size_t size, std::vector<BYTE>& dst) {
    PlanePicture pic;
    if (!PictureScaler::Describe(in_, src, size, pic))
        return Failure(E_INVALIDARG, "Picture smaller than its media type says", lastError_);
    return scaler_->Scale(pic, dst, lastError_);
}

}  // namespace rk::codec::ff
