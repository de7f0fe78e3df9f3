/*
 * Converts pictures between two fixed media types by way of a PictureScaler built for the output
 * type. Create checks the input type and builds the scaler; Convert describes the caller's buffer
 * as a picture, without copying it, and scales that into dst.
 */
#include "runtime/codec/ff_video_converter.h"

#include "runtime/codec/av_util.h"
#include "runtime/codec/picture_scaler.h"

namespace rk::codec::ff {

VideoConverter::VideoConverter(Key) {}
VideoConverter::~VideoConverter() = default;

HRESULT VideoConverter::Create(const MediaType& in, const MediaType& out, std::unique_ptr<codec::VideoConverter>& conv) {
    auto c = std::make_unique<VideoConverter>(Key{});
    if (!PictureScaler::Supports(in)) return E_UNSUPPORTED;
    HRESULT hr = PictureScaler::Create(out, c->m_scaler);
    if (FAILED(hr)) return hr;
    c->m_in = in;
    c->m_out = out;
    // Set only on success, so a failed Create leaves conv alone.
    conv = std::move(c);
    return S_OK;
}

HRESULT VideoConverter::Convert(const BYTE* src, size_t size, std::vector<BYTE>& dst) {
    PlanePicture pic;
    if (!PictureScaler::Describe(m_in, src, size, pic))
        return Failure(E_INVALIDARG, "Picture smaller than its media type says", m_lastError);
    return m_scaler->Scale(pic, dst, m_lastError);
}

}  // namespace rk::codec::ff
