// The video group's producer: a constant frame rate from the group's type;
// each output frame shows the clip picture due at its time (pictures are
// repeated or dropped to fit), black where no clip covers the time.
#include <algorithm>
#include <memory>

#include "runtime/codec/status.h"
#include "runtime/des/clip_decoder.h"
#include "runtime/des/group_source.h"

namespace rk::des {

namespace {
std::vector<BYTE> BlackPicture(const codec::MediaType& type) {
    auto vih = type.VideoInfo();
    if (!vih) return {};
    const LONG w = vih->bmiHeader.biWidth;
    const LONG h = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    const DWORD size = codec::ImageSize(type.subtype, w, h);
    if (type.subtype == MEDIASUBTYPE_I420 || type.subtype == MEDIASUBTYPE_YV12) {
        std::vector<BYTE> picture(size, 128);
        std::fill(picture.begin(), picture.begin() + static_cast<size_t>(w) * h, BYTE{16});
        return picture;
    }
    return std::vector<BYTE>(size, 0);
}
}  // namespace

HRESULT StreamVideo(const GroupPlan& plan, std::stop_token st, DeliverFn deliver, void* context, std::string& error) {
    auto vih = plan.type.VideoInfo();
    if (!vih) {
        error = "the video group has no picture format";
        return VFW_E_INVALIDMEDIATYPE;
    }
    REFERENCE_TIME frame = vih->AvgTimePerFrame;
    if (frame <= 0) frame = static_cast<REFERENCE_TIME>(UNITS / (plan.fps > 0 ? plan.fps : 15.0));
    const std::vector<BYTE> black = BlackPicture(plan.type);
    if (black.empty()) {
        error = "the video group's picture format is not one the render engine makes";
        return VFW_E_INVALIDMEDIATYPE;
    }

    size_t clip = 0;
    std::unique_ptr<ClipDecoder> decoder;
    codec::Frame current, next;
    bool haveCurrent = false, haveNext = false, ended = false;

    for (long long n = 0;; ++n) {
        const REFERENCE_TIME t = n * frame;
        if (t >= plan.end || st.stop_requested()) break;
        while (clip < plan.clips.size() && plan.clips[clip].stop <= t) {
            ++clip;
            decoder.reset();
        }
        const Clip* c = clip < plan.clips.size() && plan.clips[clip].start <= t ? &plan.clips[clip] : nullptr;
        if (c && !decoder) {
            decoder = std::make_unique<ClipDecoder>();
            HRESULT hr = decoder->Open(c->path, MEDIATYPE_Video, &plan.type);
            if (FAILED(hr)) {
                error = c->path + ": " + decoder->LastError();
                return hr;
            }
            haveCurrent = haveNext = ended = false;
        }
        if (c) {
            const REFERENCE_TIME due = t - c->start + c->mediaStart;
            for (;;) {
                if (!haveNext && !ended) {
                    HRESULT hr = decoder->Next(next);
                    if (FAILED(hr)) {
                        error = c->path + ": " + decoder->LastError();
                        return hr;
                    }
                    haveNext = hr == S_OK;
                    ended = hr == S_FALSE;
                }
                // The first picture also stands for any time before it.
                if (haveNext && (!haveCurrent || next.start <= due)) {
                    std::swap(current, next);
                    haveCurrent = true;
                    haveNext = false;
                    continue;
                }
                break;
            }
        }
        std::vector<BYTE> data = c && haveCurrent ? current.data : black;
        if (data.size() != black.size()) data.resize(black.size());
        if (!deliver(context, std::move(data), t, std::min(t + frame, plan.end))) break;
    }
    return S_OK;
}

}  // namespace rk::des
