#include "runtime/des/group_source.h"

#include "runtime/base/log.h"
#include "runtime/dshow/base/media_sample.h"

namespace rk::des {

namespace {
std::vector<rk::dshow::AmMediaType> OfferedTypes(const codec::MediaType& type) {
    AM_MEDIA_TYPE mt{};
    std::vector<rk::dshow::AmMediaType> types;
    if (SUCCEEDED(type.CopyTo(mt))) {
        types.emplace_back(mt);
        rk::dshow::FreeMediaType(mt);
    }
    return types;
}

// The pool of the video group's pictures.
std::shared_ptr<rk::base::BufferPool> PicturePool(const codec::MediaType& type) {
    if (!type.IsVideo()) return nullptr;
    auto vih = type.VideoInfo();
    const LONG h = !vih ? 0 : vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    return rk::base::MakePicturePool(vih ? codec::ImageSize(type.subtype, vih->bmiHeader.biWidth, h) : 0);
}
}  // namespace

std::vector<std::string> ClipPaths(const GroupPlan& plan) {
    std::vector<std::string> paths;
    for (const Clip& c : plan.clips) {
        if (plan.type.IsVideo() && c.start >= plan.end) break;
        paths.push_back(c.path);
    }
    return paths;
}

GroupSource::GroupSource(GroupPlan plan)
    : rk::dshow::BaseFilter<GroupSource>(CLSID_RkGroupSource),
      m_plan(std::move(plan)),
      m_pictures(PicturePool(m_plan.type)),
      m_out(*this, OfferedTypes(m_plan.type)) {}

GroupSource::~GroupSource() { m_thread.Stop(); }

HRESULT GroupSource::OnActive() {
    if (!m_out.IsConnected()) return S_OK;
    m_first = true;
    // An exception out of the streaming (no memory) aborts the graph as a
    // failed Push does.
    return m_thread.Start([this](std::stop_token st) { Push(st); },
                          [this](HRESULT hr, const std::string& why) {
                              rk::base::Log({"render engine"}, why);
                              ReportError(hr);
                          });
}

void GroupSource::OnInactive() { m_thread.Stop(); }

base::Flow GroupSource::DeliverSample(void* context, std::vector<BYTE>&& data, REFERENCE_TIME start, REFERENCE_TIME stop) {
    auto* self = static_cast<GroupSource*>(context);
    auto sample = rk::dshow::MediaSample::Create(std::move(data), start, stop, true, self->m_first, self->m_pictures);
    self->m_first = false;
    return self->m_out.Deliver(sample) == S_OK ? base::Flow::Ok : base::Flow::Stopped;
}

void GroupSource::Push(std::stop_token st) {
    std::string error;
    HRESULT hr = m_plan.type.IsVideo() ? StreamVideo(m_plan, *m_pictures, st, &DeliverSample, this, error)
                                       : StreamAudio(m_plan, st, &DeliverSample, this, error);
    if (FAILED(hr)) {
        // No end of stream after a failure: the sink must not finish a file
        // that lacks part of the timeline; the graph is told to abort.
        base::Log({"render engine"}, error);
        ReportError(hr);
        return;
    }
    m_out.DeliverEndOfStream();
}

}  // namespace rk::des
